#!/usr/bin/env bash
# Installs the Debian packages the client needs: "build" for building and running it, "test"
# for everything the test command uses as well, "windows" for the 32-bit and 64-bit Windows cross
# builds, "windows-test" for running them under Wine as well ("test" includes both), "bench" for
# the desktop benchmarks on top of "test", and "package" for building the Debian package. Uses
# sudo when not root; updates the package lists once, and only when something is missing.
set -euo pipefail

build_packages=(
  build-essential cmake pkg-config python3
  libgif-dev libjpeg62-turbo-dev nlohmann-json3-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libx11-dev libxext-dev
)
test_packages=(
  googletest libgtest-dev libbenchmark-dev
  python3 python3-pil
  xvfb xauth openbox x11-utils libxtst-dev imagemagick
  fonts-wqy-zenhei
  dbus-daemon at-spi2-core gir1.2-atspi-2.0 python3-gi
  clang libclang-rt-14-dev
)
# The minimal browser on the same engine that the desktop benchmarks measure the client against,
# and the X damage extension's library, with which they count the frames a window is drawn in.
bench_packages=(surf libxdamage-dev)

# --- the Debian package ------------------------------------------------------------------------
# Building it and checking it; its build dependencies are the ones debian/control names, which
# apt-get build-dep installs at the end.
package_packages=(dpkg-dev debhelper lintian appstream desktop-file-utils)

# The cross build fetches giflib's and libjpeg-turbo's Debian sources with apt-get source (apt,
# dpkg-dev, the archive keyring) and builds GoogleTest from the googletest package's sources.
windows_packages=(
  g++-mingw-w64-i686-win32 binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 cmake make
  dpkg-dev debian-archive-keyring nlohmann-json3-dev googletest python3
)
# Wine runs the 64-bit programs (wine64, with its own loader) and, where the kernel runs 32-bit x86
# programs, the 32-bit ones (wine32 is an i386 package). The tests need the zh_CN.UTF-8 locale,
# under which Wine's ANSI code page is 936, and build a Linux driver that speaks X.
windows_test_packages=(
  wine wine64 wine32:i386 xvfb xauth openbox x11-utils imagemagick locales python3-pefile
  build-essential pkg-config libx11-dev libxext-dev libxtst-dev libgtest-dev
)

mode=${1:-build}
wanted=()
case "$mode" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}" "${windows_test_packages[@]}") ;;
  windows) wanted=("${windows_packages[@]}") ;;
  windows-test) wanted=("${windows_packages[@]}" "${windows_test_packages[@]}") ;;
  bench) wanted=("${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}" "${windows_test_packages[@]}" "${bench_packages[@]}") ;;
  package) ;;
  *) echo "usage: $0 [build|test|windows|windows-test|bench|package]" >&2; exit 2 ;;
esac
case "$mode" in test | bench | package) wanted+=("${package_packages[@]}") ;; esac
need_i386=0
need_locale=0
case "$mode" in test | windows-test | bench) need_i386=1; need_locale=1 ;; esac

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
# The package lists are read once a run, and only when something is to be installed.
updated=0
update_once() {
  [ "$updated" = 1 ] || "${sudo[@]}" apt-get update -q
  updated=1
}

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then missing+=("$p"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$need_i386" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture for wine32"
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  echo "Installing: ${missing[*]}"
  update_once
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ "$need_locale" = 1 ] && ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  echo "Generating the zh_CN.UTF-8 locale"
  "${sudo[@]}" sed -i 's/^# *\(zh_CN\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN\.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo[@]}" locale-gen
fi

# --- the Debian package's build dependencies, as debian/control names them ---------------------
case "$mode" in
  test | bench | package)
    source_dir=$(cd "$(dirname "$0")/.." && pwd)
    if ! dpkg-checkbuilddeps "$source_dir/debian/control" >/dev/null 2>&1; then
      echo "Installing the Debian package's build dependencies"
      update_once
      DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get build-dep -y -q --no-install-recommends "$source_dir"
    fi ;;
esac
