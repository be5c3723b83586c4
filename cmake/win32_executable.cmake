# What makes the Windows executable: its name, the GUI subsystem, a stripped image and the
# resources compiled by the cross windres (icon group, version block, application manifest).
function(lumdera_windows_executable target)
  set(dir "${CMAKE_SOURCE_DIR}/resources/windows")
  if(EXISTS "${dir}/lumdera.rc")
    target_sources(${target} PRIVATE "${dir}/lumdera.rc")
    # windres resolves the icon and manifest paths from the source tree.
    set_source_files_properties("${dir}/lumdera.rc" PROPERTIES
      OBJECT_DEPENDS "${dir}/lumdera.manifest;${CMAKE_SOURCE_DIR}/resources/icon/lumdera.ico")
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}")
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ZentapaLumdera WIN32_EXECUTABLE ON)
  target_link_options(${target} PRIVATE -s)
endfunction()
