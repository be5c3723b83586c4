# What both Windows toolchain files share: Debian's mingw-w64 compilers for the target named by
# LUMDERA_MINGW_PREFIX, in their win32-thread variant, which needs no winpthread DLL; libgcc and
# libstdc++ are linked statically so that the executable imports only the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${LUMDERA_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${LUMDERA_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${LUMDERA_MINGW_PREFIX}-windres)
set(CMAKE_AR ${LUMDERA_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${LUMDERA_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${LUMDERA_MINGW_PREFIX}-strip CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${LUMDERA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
