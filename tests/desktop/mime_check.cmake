# cmake -DPACKAGE=<mime xml> -DWORK=<dir> -DUPDATE=<update-mime-database> -P mime_check.cmake
# Builds a MIME database from the package alone and fails unless *.syx maps to the dump type.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/packages)
configure_file(${PACKAGE} ${WORK}/packages/kavrel.xml COPYONLY)
execute_process(COMMAND ${UPDATE} -V ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR out MATCHES "[Ww]arning|[Ee]rror")
  message(FATAL_ERROR "update-mime-database: status ${rc}\n${out}")
endif()
file(READ ${WORK}/globs2 globs)
if(NOT globs MATCHES "audio/x-sysex:\\*\\.syx")
  message(FATAL_ERROR "*.syx is not mapped to audio/x-sysex:\n${globs}")
endif()
file(REMOVE_RECURSE ${WORK})
