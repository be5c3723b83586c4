# Third-party libraries for the Windows target of either width, cross-built at configure time with
# the build's own toolchain file and cached in the build folder: giflib and libjpeg-turbo from
# Debian's own source packages, GoogleTest from Debian's googletest sources in /usr/src/googletest.
# The source packages are fetched with apt through a source list, package lists and a cache of
# this build folder's own, so the machine's source lists and package lists are neither used nor
# changed; apt checks the archive's signature with Debian's keyring and the files' hashes. A second
# configure finds everything in place and fetches nothing.
#
# Afterwards the installed prefix is on CMAKE_FIND_ROOT_PATH, so the ordinary find_package(GIF),
# find_package(JPEG) and find_package(GTest) find the cross-built libraries, and the header-only
# nlohmann-json is the imported target nlohmann_json::nlohmann_json (Debian's headers, copied so
# that /usr/include never reaches the cross compiler's include path).

set(LUMDERA_DEPS_DIR "${CMAKE_BINARY_DIR}/deps")
set(LUMDERA_DEPS_PREFIX "${LUMDERA_DEPS_DIR}/prefix")
set(LUMDERA_DEBIAN_SUITE "bookworm" CACHE STRING "Debian suite the cross-built libraries' sources come from")

set(toolchain "${CMAKE_TOOLCHAIN_FILE}")
if(NOT IS_ABSOLUTE "${toolchain}")
  if(EXISTS "${CMAKE_BINARY_DIR}/${toolchain}")
    set(toolchain "${CMAKE_BINARY_DIR}/${toolchain}")
  else()
    set(toolchain "${CMAKE_SOURCE_DIR}/${toolchain}")
  endif()
endif()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
if(cores GREATER 8)
  set(cores 8)
endif()

function(lumdera_deps_run what)
  message(STATUS "Windows libraries: ${what}")
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${LUMDERA_DEPS_DIR}"
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Windows libraries: ${what} failed (${result}):\n${out}")
  endif()
endfunction()

# Configures, builds and installs one CMake project with the cross toolchain, unless the stamp
# says the same project with the same options is already installed.
function(lumdera_deps_cmake name source)
  set(options ${ARGN})
  set(stamp "${LUMDERA_DEPS_DIR}/stamps/${name}")
  string(SHA256 key "${source};${options};${toolchain}")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" old)
    if(old STREQUAL key)
      return()
    endif()
  endif()
  set(build "${LUMDERA_DEPS_DIR}/build/${name}")
  file(REMOVE_RECURSE "${build}")
  lumdera_deps_run("configuring ${name}" ${CMAKE_COMMAND} -S "${source}" -B "${build}" -G "${CMAKE_GENERATOR}"
    "-DCMAKE_TOOLCHAIN_FILE=${toolchain}" -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_INSTALL_PREFIX=${LUMDERA_DEPS_PREFIX}" "-DCMAKE_INSTALL_LIBDIR=${LUMDERA_DEPS_PREFIX}/lib" ${options})
  lumdera_deps_run("building ${name}" ${CMAKE_COMMAND} --build "${build}" -j ${cores})
  lumdera_deps_run("installing ${name}" ${CMAKE_COMMAND} --install "${build}")
  file(WRITE "${stamp}" "${key}")
endfunction()

# --- Debian source packages ----------------------------------------------------------------------
set(apt_dir "${LUMDERA_DEPS_DIR}/apt")
set(downloads "${LUMDERA_DEPS_DIR}/downloads")
set(apt_options
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=${apt_dir}/parts"
  -o "Dir::State::Lists=${apt_dir}/lists"
  -o "Dir::Cache=${apt_dir}/cache")

function(lumdera_debian_source package out_dir)
  set(tree "${LUMDERA_DEPS_DIR}/src/${package}")
  set(${out_dir} "${tree}" PARENT_SCOPE)
  if(EXISTS "${tree}/.extracted")
    return()
  endif()
  file(GLOB dsc "${downloads}/${package}_*.dsc")
  if(NOT dsc)
    find_program(LUMDERA_APT_GET apt-get REQUIRED)
    if(NOT EXISTS "${apt_dir}/lists/.updated")
      file(MAKE_DIRECTORY "${apt_dir}/parts" "${apt_dir}/lists/partial" "${apt_dir}/cache/archives/partial")
      file(WRITE "${apt_dir}/parts/debian-sources.sources"
        "Types: deb-src\n"
        "URIs: http://deb.debian.org/debian\n"
        "Suites: ${LUMDERA_DEBIAN_SUITE}\n"
        "Components: main\n"
        "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n")
      lumdera_deps_run("reading Debian's source index" ${LUMDERA_APT_GET} ${apt_options} -q update)
      file(TOUCH "${apt_dir}/lists/.updated")
    endif()
    file(MAKE_DIRECTORY "${downloads}")
    lumdera_deps_run("downloading the ${package} source package"
      ${CMAKE_COMMAND} -E chdir "${downloads}" ${LUMDERA_APT_GET} ${apt_options} -q source --download-only ${package})
    file(GLOB dsc "${downloads}/${package}_*.dsc")
    list(LENGTH dsc count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "Windows libraries: expected one ${package} source package in ${downloads}, found: ${dsc}")
    endif()
  endif()
  find_program(LUMDERA_DPKG_SOURCE dpkg-source REQUIRED)
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${LUMDERA_DEPS_DIR}/src")
  lumdera_deps_run("unpacking ${package}" ${LUMDERA_DPKG_SOURCE} -x "${dsc}" "${tree}")
  file(TOUCH "${tree}/.extracted")
endfunction()

# giflib: its library is a handful of C files; its own Makefile builds shared objects and tools
# we do not want, so a small project compiles just the library.
lumdera_debian_source(giflib giflib_src)
set(giflib_project "${LUMDERA_DEPS_DIR}/giflib-project")
file(MAKE_DIRECTORY "${giflib_project}")
file(WRITE "${giflib_project}/CMakeLists.txt.new" [=[
cmake_minimum_required(VERSION 3.25)
project(giflib C)
set(sources dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c gif_hash.c openbsd-reallocarray.c quantize.c)
list(TRANSFORM sources PREPEND "${GIFLIB_SOURCE}/")
add_library(gif STATIC ${sources})
install(TARGETS gif ARCHIVE DESTINATION lib)
install(FILES "${GIFLIB_SOURCE}/gif_lib.h" DESTINATION include)
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different
  "${giflib_project}/CMakeLists.txt.new" "${giflib_project}/CMakeLists.txt")
lumdera_deps_cmake(giflib "${giflib_project}" "-DGIFLIB_SOURCE=${giflib_src}")

# libjpeg-turbo with its own build. The SIMD code needs nasm; the decoder only unpacks six small
# button pictures, so the portable C code is enough.
lumdera_debian_source(libjpeg-turbo jpeg_src)
lumdera_deps_cmake(libjpeg-turbo "${jpeg_src}"
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
  -DWITH_JPEG8=OFF -DREQUIRE_SIMD=OFF)

# The win32-thread compilers have no std::mutex, which GoogleTest's Notification is written
# with; GoogleTest is built, and used, with a replacement included ahead of every source.
if(LUMDERA_TESTS)
  set(notification "${CMAKE_SOURCE_DIR}/cmake/gtest_notification.h")
  lumdera_deps_cmake(googletest /usr/src/googletest
    -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DBUILD_SHARED_LIBS=OFF
    "-DCMAKE_CXX_FLAGS=-include ${notification}")
  add_compile_options(-include "${notification}")
endif()

# nlohmann-json is header-only.
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann-json headers missing: install nlohmann-json3-dev")
endif()
file(COPY /usr/include/nlohmann DESTINATION "${LUMDERA_DEPS_PREFIX}/include")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${LUMDERA_DEPS_PREFIX}/include")

list(APPEND CMAKE_FIND_ROOT_PATH "${LUMDERA_DEPS_PREFIX}")
