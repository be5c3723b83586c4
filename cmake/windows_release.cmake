# The release folder for Windows users: ZentapaLumdera-VERSION-win32.zip (or -win64 from the 64-bit
# build) with the executable and a short text in Chinese and English, and that text beside it.
# Both builds may fill one folder: give them the same LUMDERA_WINDOWS_RELEASE_DIR.
set(LUMDERA_WINDOWS_RELEASE_DIR "${CMAKE_BINARY_DIR}/release" CACHE PATH "Folder the Windows release archives go to")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(LUMDERA_WINDOWS_BITS 64)
else()
  set(LUMDERA_WINDOWS_BITS 32)
endif()
find_program(LUMDERA_RELEASE_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
configure_file(${CMAKE_SOURCE_DIR}/resources/windows/README.txt.in ${CMAKE_BINARY_DIR}/release-readme.txt @ONLY)
set(archive ${LUMDERA_WINDOWS_RELEASE_DIR}/ZentapaLumdera-${LUMDERA_RELEASE_VERSION}-win${LUMDERA_WINDOWS_BITS}.zip)
add_custom_command(
  OUTPUT ${archive} ${LUMDERA_WINDOWS_RELEASE_DIR}/README.txt
  COMMAND ${LUMDERA_RELEASE_PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/helpers/make_windows_release.py
          --exe $<TARGET_FILE:zentapa-lumdera> --readme ${CMAKE_BINARY_DIR}/release-readme.txt
          --version ${LUMDERA_RELEASE_VERSION} --arch win${LUMDERA_WINDOWS_BITS} --date ${LUMDERA_RELEASE_DATE}
          --out ${LUMDERA_WINDOWS_RELEASE_DIR}
  DEPENDS zentapa-lumdera ${CMAKE_BINARY_DIR}/release-readme.txt ${CMAKE_SOURCE_DIR}/cmake/helpers/make_windows_release.py
  COMMENT "Packing the Windows release archive"
  VERBATIM)
add_custom_target(lumdera_windows_release ALL DEPENDS ${archive})
