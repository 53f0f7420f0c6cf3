# cmake -DBUILD_DIR=... -DPREFIX=... -DEXPECTED=... -DAPP_ID=... -DVERSION=... -P install_check.cmake
# Installs into PREFIX and fails unless exactly the files listed in EXPECTED arrive, the
# command-line program runs from there, and the desktop entry points at what was installed.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

file(STRINGS ${EXPECTED} expected)
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${installed})
  set(extra ${installed})
  list(REMOVE_ITEM extra ${expected})
  message(FATAL_ERROR "installed files differ\n  missing: ${missing}\n  unexpected: ${extra}")
endif()

execute_process(COMMAND ${PREFIX}/bin/kavrel-cli --version
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "kavrel-cli ${VERSION}\n")
  message(FATAL_ERROR "installed kavrel-cli --version: status ${rc}, output '${out}'")
endif()

file(STRINGS ${PREFIX}/share/applications/${APP_ID}.desktop entry)
foreach(key IN ITEMS "Exec=kavrel %F" "Icon=${APP_ID}" "MimeType=audio/x-sysex;audio/midi;")
  list(FIND entry "${key}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the desktop entry lacks '${key}'")
  endif()
endforeach()
# The dump type the entry names is declared by the installed MIME package, for *.syx.
file(READ ${PREFIX}/share/mime/packages/${APP_ID}.xml mime)
foreach(needle IN ITEMS "<mime-type type=\"audio/x-sysex\">" "<glob pattern=\"*.syx\"/>")
  string(FIND "${mime}" "${needle}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the MIME package lacks '${needle}'")
  endif()
endforeach()
file(READ ${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml metainfo)
foreach(needle IN ITEMS "<id>${APP_ID}</id>"
                        "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>"
                        "<binary>kavrel</binary>" "<binary>kavrel-cli</binary>"
                        "<release version=\"${VERSION}\"")
  string(FIND "${metainfo}" "${needle}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the metainfo lacks '${needle}'")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
