# Installation layout: the GNU directories on Linux and other Unix systems, an app bundle plus
# kavrel-cli on macOS, bin/ on Windows. The desktop integration files exist only for freedesktop
# systems.
install(TARGETS kavrel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(KAVREL_BUILD_GUI)
  install(TARGETS kavrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} BUNDLE DESTINATION .)
  # The window finds its MIDI module in ../lib/kavrel/ from its own directory.
  if(TARGET kavrel_midi_module)
    install(TARGETS kavrel_midi_module LIBRARY DESTINATION lib/kavrel)
  endif()
endif()

if(UNIX AND NOT APPLE)
  install(FILES ${KAVREL_DIST_DIR}/${KAVREL_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The SysEx dump type, so that a double-click on a .syx file opens Kavrel.
  install(FILES ${KAVREL_DIST_DIR}/${KAVREL_APP_ID}.mime.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
    RENAME ${KAVREL_APP_ID}.xml)
  install(FILES ${KAVREL_DIST_DIR}/${KAVREL_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The licence where Debian looks for it, in its machine-readable form.
  install(FILES ${KAVREL_DIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kavrel)
  install(FILES ${KAVREL_DIST_DIR}/icons/${KAVREL_APP_ID}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size IN LISTS KAVREL_ICON_SIZES)
    install(FILES ${KAVREL_DIST_DIR}/icons/${KAVREL_APP_ID}-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME ${KAVREL_APP_ID}.png)
  endforeach()

  # Debian ships manual pages compressed; man reads them either way.
  find_program(KAVREL_GZIP gzip REQUIRED)
  set(_kavrel_man ${PROJECT_BINARY_DIR}/man/kavrel-cli.1)
  add_custom_command(OUTPUT ${_kavrel_man}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${KAVREL_DIST_DIR}/kavrel-cli.1 ${_kavrel_man}
    COMMAND ${KAVREL_GZIP} -9 -n -f ${_kavrel_man}
    DEPENDS ${KAVREL_DIST_DIR}/kavrel-cli.1
    VERBATIM)
  add_custom_target(kavrel_man ALL DEPENDS ${_kavrel_man}.gz)
  install(FILES ${_kavrel_man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
