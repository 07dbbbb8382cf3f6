# Reads the include lines of every folder in the layering table and fails,
# naming the file and the include, when a folder includes from one it may not
# use. Both forms are read: `#include "..."`, and `#include <...>` whose first
# folder is one of ours (any other angle-bracket include is a system or
# library header).
#   cmake -DSHR_SOURCE_DIR=<root of the tree> -P check_layering.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SHR_SOURCE_DIR)
  message(FATAL_ERROR "check_layering.cmake needs -DSHR_SOURCE_DIR=<root of the tree>")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/layering.cmake)

# The top folders of the table: an angle-bracket include under one of them is ours.
set(project_roots "")
foreach(row IN LISTS SHR_LAYERING)
  string(REGEX MATCH "^[^:/]+" root "${row}")
  list(APPEND project_roots "${root}")
endforeach()
list(REMOVE_DUPLICATES project_roots)

set(problems "")
foreach(row IN LISTS SHR_LAYERING)
  string(REGEX MATCH "^([^:]+):(.*)$" _ "${row}")
  set(folder "${CMAKE_MATCH_1}")
  separate_arguments(allowed UNIX_COMMAND "${CMAKE_MATCH_2}")
  list(APPEND allowed "${folder}")
  # Only the folder's own files: its subfolders have rows of their own.
  file(GLOB sources RELATIVE "${SHR_SOURCE_DIR}" "${SHR_SOURCE_DIR}/${folder}/*.cpp" "${SHR_SOURCE_DIR}/${folder}/*.hpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${SHR_SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "include[ \t]*([\"<])([^\">]*)[\">]" _ "${line}")
      set(opening "${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_2}")
      get_filename_component(header_folder "${header}" DIRECTORY)
      # A bare name is a header beside the source, or a system header.
      if(header_folder STREQUAL "")
        continue()
      endif()
      if(opening STREQUAL "<")
        string(REGEX MATCH "^[^/]+" header_root "${header}")
        if(NOT header_root IN_LIST project_roots)
          continue()
        endif()
        set(shown "<${header}>")
      else()
        set(shown "\"${header}\"")
      endif()
      if(NOT header_folder IN_LIST allowed)
        list(JOIN allowed " " allowed_text)
        string(APPEND problems "\n  ${source}: includes ${shown}; ${folder} may use only ${allowed_text}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "upward or sideways includes:${problems}")
endif()
