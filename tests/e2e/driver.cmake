# What a program that drives a client through X is built with, for a driver project to include:
# C++20, GoogleTest, Xlib with its shape and test extensions, and the driver library of this
# folder (its desk and session code). lumdera_x_driver(TARGET SOURCES...) makes the program.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLIBS REQUIRED IMPORTED_TARGET x11 xext xtst)
# The launcher's description is read for where its buttons are (launcher.h).
find_package(nlohmann_json 3 REQUIRED)

function(lumdera_x_driver target)
  set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  add_executable(${target} ${ARGN} ${here}/desk.cpp ${here}/session.cpp)
  # The repository root too, for the figures the client and its tests share.
  target_include_directories(${target} PRIVATE ${here} ${here}/../..)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_link_libraries(${target} PRIVATE PkgConfig::XLIBS GTest::gtest GTest::gtest_main nlohmann_json::nlohmann_json)
endfunction()
