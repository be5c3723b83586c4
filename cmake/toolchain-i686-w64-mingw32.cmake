# Cross-building the 32-bit Windows client, the primary one, with Debian's mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LUMDERA_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
