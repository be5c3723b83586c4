# What makes a Windows executable of the program: its name (ZentapaLumdera unless another is
# given), the GUI subsystem, a stripped image and the resources compiled by the cross windres
# (icon group, version block, application manifest).
function(lumdera_windows_executable target)
  set(name ZentapaLumdera)
  if(ARGC GREATER 1)
    set(name "${ARGV1}")
  endif()
  set(dir "${CMAKE_SOURCE_DIR}/resources/windows")
  target_sources(${target} PRIVATE "${dir}/lumdera.rc")
  set_source_files_properties("${dir}/lumdera.rc" PROPERTIES
    OBJECT_DEPENDS "${dir}/lumdera.manifest;${CMAKE_SOURCE_DIR}/resources/icon/lumdera.ico")
  # windres finds the icon and the manifest from the repository's root.
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}")
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${name}" WIN32_EXECUTABLE ON)
  target_link_options(${target} PRIVATE -s)
endfunction()
