# What a Linux desktop shows of the installed client beside the executable: the menu's desktop
# entry, the icon at the theme sizes menus, panels, docks and software centres use, the software
# centre's metainfo and the manual page. The small icons are scaled from the 64 px artwork
# (resources/icon/lumdera.png) here, at build time; it and the larger ones, each drawn at its own
# size by tools/make_pictures.py rather than blown up, are installed as they are.
include(GNUInstallDirs)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUMDERA_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

set(LUMDERA_ICON_ARTWORK ${CMAKE_SOURCE_DIR}/resources/icon/lumdera.png)
set(LUMDERA_ICON_ARTWORK_SIZE 64)
set(LUMDERA_ICON_SIZES 16 22 24 32 48)

add_executable(lumdera_scale_icon ${CMAKE_SOURCE_DIR}/cmake/helpers/scale_icon.cpp)
target_link_libraries(lumdera_scale_icon PRIVATE PkgConfig::LUMDERA_PIXBUF)

set(icon_files "")
foreach(size IN LISTS LUMDERA_ICON_SIZES)
  set(icon ${CMAKE_BINARY_DIR}/icons/${size}x${size}/zentapa-lumdera.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND lumdera_scale_icon ${LUMDERA_ICON_ARTWORK} ${size} ${icon}
    DEPENDS lumdera_scale_icon ${LUMDERA_ICON_ARTWORK}
    COMMENT "Scaling the icon to ${size}x${size}"
    VERBATIM)
  list(APPEND icon_files ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(lumdera_icons ALL DEPENDS ${icon_files})
install(FILES ${LUMDERA_ICON_ARTWORK}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${LUMDERA_ICON_ARTWORK_SIZE}x${LUMDERA_ICON_ARTWORK_SIZE}/apps
        RENAME zentapa-lumdera.png)
foreach(size 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icon/lumdera-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME zentapa-lumdera.png)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/resources/linux/zentapa-lumdera.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_SOURCE_DIR}/resources/linux/com.zentapa.Lumdera.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/com.zentapa.Lumdera.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/com.zentapa.Lumdera.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
configure_file(${CMAKE_SOURCE_DIR}/resources/linux/zentapa-lumdera.6.in ${CMAKE_BINARY_DIR}/zentapa-lumdera.6 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zentapa-lumdera.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
