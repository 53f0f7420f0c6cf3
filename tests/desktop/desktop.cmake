# The validity of the desktop and AppStream files, and what an installation puts where.
find_program(KAVREL_DESKTOP_FILE_VALIDATE desktop-file-validate)
if(KAVREL_DESKTOP_FILE_VALIDATE)
  add_test(NAME desktop.entry_validates
    COMMAND ${KAVREL_DESKTOP_FILE_VALIDATE} ${KAVREL_DIST_DIR}/${KAVREL_APP_ID}.desktop)
  # Hints (such as two main categories, which list the program twice) count too.
  set_tests_properties(desktop.entry_validates PROPERTIES
    FAIL_REGULAR_EXPRESSION "error:|warning:|hint:")
endif()
find_program(KAVREL_UPDATE_MIME_DATABASE update-mime-database)
if(KAVREL_UPDATE_MIME_DATABASE)
  add_test(NAME desktop.mime_package_validates
    COMMAND ${CMAKE_COMMAND}
            -DPACKAGE=${KAVREL_DIST_DIR}/${KAVREL_APP_ID}.mime.xml
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/mime-check
            -DUPDATE=${KAVREL_UPDATE_MIME_DATABASE}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/desktop/mime_check.cmake)
endif()
find_program(KAVREL_APPSTREAMCLI appstreamcli)
if(KAVREL_APPSTREAMCLI)
  add_test(NAME desktop.metainfo_validates
    COMMAND ${KAVREL_APPSTREAMCLI} validate --no-net --explain
            ${KAVREL_DIST_DIR}/${KAVREL_APP_ID}.metainfo.xml)
endif()

if(UNIX AND NOT APPLE)
  # Installs the build into a scratch prefix and compares the files with the expected list.
  add_test(NAME desktop.install_tree
    COMMAND ${CMAKE_COMMAND}
            -DBUILD_DIR=${PROJECT_BINARY_DIR}
            -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-tree
            -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/desktop/installed_files.txt
            -DAPP_ID=${KAVREL_APP_ID}
            -DVERSION=${PROJECT_VERSION}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/desktop/install_check.cmake)
endif()

# The licence is stated the same way everywhere it is given.
add_test(NAME desktop.licence
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DAPP_ID=${KAVREL_APP_ID}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/desktop/licence_check.cmake)
