# What makes a Windows executable of the program: its name (ZentapaLumdera unless another is
# given), the GUI subsystem, a stripped image and the resources compiled by the cross windres
# (icon group, version block, application manifest).
#
# The manifest is made for the build's width: Windows refuses to start a program whose own
# assembly identity names another processor than the image's.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(LUMDERA_MANIFEST_PROCESSOR amd64)
else()
  set(LUMDERA_MANIFEST_PROCESSOR x86)
endif()
configure_file("${CMAKE_SOURCE_DIR}/resources/windows/lumdera.manifest.in"
               "${CMAKE_BINARY_DIR}/resources/windows/lumdera.manifest" @ONLY)

function(lumdera_windows_executable target)
  set(name ZentapaLumdera)
  if(ARGC GREATER 1)
    set(name "${ARGV1}")
  endif()
  set(dir "${CMAKE_SOURCE_DIR}/resources/windows")
  target_sources(${target} PRIVATE "${dir}/lumdera.rc")
  set_source_files_properties("${dir}/lumdera.rc" PROPERTIES
    OBJECT_DEPENDS "${CMAKE_BINARY_DIR}/resources/windows/lumdera.manifest;${CMAKE_SOURCE_DIR}/resources/icon/lumdera.ico")
  # windres finds the icon from the repository's root and the manifest made for this width from
  # the build folder's.
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${name}" WIN32_EXECUTABLE ON)
  target_link_options(${target} PRIVATE -s)
endfunction()
