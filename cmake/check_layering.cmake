# Reads the `#include "..."` lines of every folder in the layering table and
# fails, naming the file and the include, when a folder includes from one it
# may not use.
#   cmake -DSHR_SOURCE_DIR=<root of the tree> -P check_layering.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SHR_SOURCE_DIR)
  message(FATAL_ERROR "check_layering.cmake needs -DSHR_SOURCE_DIR=<root of the tree>")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/layering.cmake)

set(problems "")
foreach(row IN LISTS SHR_LAYERING)
  string(REGEX MATCH "^([^:]+):(.*)$" _ "${row}")
  set(folder "${CMAKE_MATCH_1}")
  separate_arguments(allowed UNIX_COMMAND "${CMAKE_MATCH_2}")
  list(APPEND allowed "${folder}")
  # Only the folder's own files: its subfolders have rows of their own.
  file(GLOB sources RELATIVE "${SHR_SOURCE_DIR}" "${SHR_SOURCE_DIR}/${folder}/*.cpp" "${SHR_SOURCE_DIR}/${folder}/*.hpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${SHR_SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
      get_filename_component(header_folder "${header}" DIRECTORY)
      # A bare name is a header beside the source.
      if(header_folder STREQUAL "")
        continue()
      endif()
      if(NOT header_folder IN_LIST allowed)
        list(JOIN allowed " " allowed_text)
        string(APPEND problems "\n  ${source}: includes \"${header}\"; ${folder} may use only ${allowed_text}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "upward or sideways includes:${problems}")
endif()
