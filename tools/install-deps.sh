#!/usr/bin/env bash
# Installs the Debian packages the client needs: "build" for building and running it, "test"
# for everything the test command uses as well, "bench" for the desktop benchmarks on top of
# that. Uses sudo when not root; updates the package lists once, and only when something is
# missing.
set -euo pipefail

build_packages=(
  build-essential cmake pkg-config python3
  libgif-dev libjpeg62-turbo-dev nlohmann-json3-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxext-dev
)
test_packages=(
  googletest libgtest-dev libbenchmark-dev
  python3 python3-pil
  xvfb xauth openbox x11-utils libxtst-dev imagemagick
  fonts-wqy-zenhei
)
# The minimal browser on the same engine that the desktop benchmarks measure the client against.
bench_packages=(surf)

wanted=("${build_packages[@]}")
case "${1:-build}" in
  test) wanted+=("${test_packages[@]}") ;;
  bench) wanted+=("${test_packages[@]}" "${bench_packages[@]}") ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then missing+=("$p"); fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
