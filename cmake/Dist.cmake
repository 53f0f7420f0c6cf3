# The desktop identity of Kavrel, defined once. Included by the build; the scripts read a
# value with `cmake -DPRINT=<name> -P cmake/Dist.cmake`.
set(KAVREL_APP_ID org.kavrel.Kavrel)
set(KAVREL_ICON_SIZES 16 22 24 32 48 64 128 256)
get_filename_component(KAVREL_DIST_DIR ${CMAKE_CURRENT_LIST_DIR}/../dist ABSOLUTE)

if(CMAKE_SCRIPT_MODE_FILE AND PRINT)
  string(REPLACE ";" " " _kavrel_value "${${PRINT}}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${_kavrel_value}")
endif()
