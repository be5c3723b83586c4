# Cross-building the 64-bit Windows client with Debian's mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LUMDERA_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
