#!/bin/bash
# End-to-end tests of the Windows client under Wine: builds the X driver (tests/wine/e2e) and runs
# it inside tests/wine/run.sh, so the client gets a fresh prefix, its own display and openbox.
#
#   tests/wine/e2e.sh BUILD_DIR [gtest options...]
#
# BUILD_DIR is a win32 build (cmake -DLUMDERA_PLATFORM=win32 with either mingw toolchain file) with
# its tests; it runs under the Wine of the build's width. Screenshots and the client's output go
# to BUILD_DIR/wine-e2e-screenshots.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [gtest options...]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
shift
SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
CLIENT="$BUILD/ZentapaLumdera.exe"
BROKEN="$BUILD/tests/ZentapaLumderaBrokenDescription.exe"
STAND_IN="$BUILD/tests/ZentapaLumderaStandIn.exe"
PROBE="$BUILD/tests/AccessibilityProbe.exe"
DRIVER_BUILD="$BUILD/wine-e2e-driver"
SHOTS="$BUILD/wine-e2e-screenshots"
# shellcheck source=tests/desktop-session.sh
source "$SOURCE/tests/desktop-session.sh"

fail() {
  echo "wine-e2e: $*" >&2
  exit 1
}
[ -f "$CLIENT" ] || fail "no client at $CLIENT (build the win32 configuration first)"
[ -f "$BROKEN" ] || fail "no $BROKEN (build the win32 configuration with its tests)"
[ -f "$STAND_IN" ] || fail "no $STAND_IN (build the win32 configuration with its tests)"
[ -f "$PROBE" ] || fail "no $PROBE (build the win32 configuration with its tests)"
for tool in convert identify cmake; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing"
done

# The addresses the link buttons must hand over come from the build's own settings.
setting() {
  local value
  value=$(sed -n "s/^$1:${2:-STRING}=//p" "$BUILD/CMakeCache.txt")
  [ -n "$value" ] || fail "$1 is not in $BUILD/CMakeCache.txt"
  printf '%s' "$value"
}
arch=$(setting LUMDERA_WINE_ARCH INTERNAL)

echo "wine-e2e: building the driver"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
cmake -S "$SOURCE/tests/wine/e2e" -B "$DRIVER_BUILD" >"$log" 2>&1 || { cat "$log" >&2; fail "the driver does not configure"; }
cmake --build "$DRIVER_BUILD" -j "$(session_jobs)" >"$log" 2>&1 || { cat "$log" >&2; fail "the driver does not build"; }

rm -rf "$SHOTS"
mkdir -p "$SHOTS"
echo "wine-e2e: running the client under Wine ($arch)"
status=0
"$SOURCE/tests/wine/run.sh" --arch "$arch" --logs "$SHOTS" env \
  E2E_CLIENT="$CLIENT" E2E_BROKEN_CLIENT="$BROKEN" E2E_STAND_IN_CLIENT="$STAND_IN" E2E_SOURCE_DIR="$SOURCE" \
  E2E_ACCESSIBILITY_PROBE="$PROBE" \
  E2E_SHOTS="$SHOTS" \
  E2E_OFFICIAL_SITE_HOST="$(setting LUMDERA_OFFICIAL_SITE_HOST)" \
  E2E_RECHARGE_SITE_HOST="$(setting LUMDERA_RECHARGE_SITE_HOST)" \
  E2E_CONTACT_SERVICE_HOST="$(setting LUMDERA_CONTACT_SERVICE_HOST)" \
  E2E_CUSTOMER_SERVICE_QQ="$(setting LUMDERA_CUSTOMER_SERVICE_QQ)" \
  "$DRIVER_BUILD/lumdera_wine_e2e" --gtest_color=no "$@" || status=$?
echo "wine-e2e: screenshots and logs in $SHOTS"
cat <<'NOTE'
wine-e2e: Wine's own WebBrowser component has no HTML engine and shows no page. The StandIn tests
wine-e2e: ran the login page, the hand-off, the game window, the keys in the pages, the pages' windows and the guard on
wine-e2e: the document window with the program's real code and the stand-in component of
wine-e2e: platform/win32/tests/fake_web_browser.h in place of the system's; real pages on a real
wine-e2e: engine are covered by the gtk end-to-end tests.
NOTE
exit "$status"
