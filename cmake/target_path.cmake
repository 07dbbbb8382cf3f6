# shr_target_path(<out> <path>): a path of the build tree as the built
# programs see it. A Windows build made on another OS runs under Wine, whose
# drive Z: is the root of this machine's file tree.
function(shr_target_path out path)
  if(WIN32 AND NOT CMAKE_HOST_WIN32)
    set(path "Z:${path}")
  endif()
  if(WIN32)
    string(REPLACE "/" "\\" path "${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# shr_c_string(<out> <text>): the text as the inside of a C string literal.
function(shr_c_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
