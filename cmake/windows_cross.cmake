# Settings of a Windows build made on another OS, whose programs run under Wine.

# Wine runs in a prefix of the build's own, prepared once here, so that tests
# running side by side never race to create it, and with its diagnostics off,
# so that a program's output is its own. Every Wine command runs through the
# wine-environment script, which also gives the program the caller's TMPDIR as
# its temporary folder (through the prefix's TEMP and TMP).
set(SHR_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(SHR_WINE_SERVER_FOLDER ${CMAKE_BINARY_DIR}/wine-server)
file(MAKE_DIRECTORY ${SHR_WINE_SERVER_FOLDER})
set(shr_wine_environment ${CMAKE_BINARY_DIR}/wine-environment)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine_environment.sh.in ${shr_wine_environment} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(shr_wine_prepared ${SHR_WINE_PREFIX}/.temp-from-tmpdir)
if(NOT EXISTS ${shr_wine_prepared})
  message(STATUS "Preparing the Wine prefix ${SHR_WINE_PREFIX}")
  execute_process(COMMAND ${shr_wine_environment} wineboot --init RESULT_VARIABLE shr_wineboot OUTPUT_QUIET ERROR_QUIET)
  if(NOT shr_wineboot EQUAL 0)
    message(FATAL_ERROR "wineboot --init failed (${shr_wineboot})")
  endif()
  foreach(shr_variable IN ITEMS TEMP TMP)
    execute_process(COMMAND ${shr_wine_environment} wine reg add "HKCU\\Environment" /v ${shr_variable}
                            /t REG_EXPAND_SZ /d "%SHR_WINE_TEMP%" /f
                    RESULT_VARIABLE shr_reg OUTPUT_QUIET ERROR_QUIET)
    if(NOT shr_reg EQUAL 0)
      message(FATAL_ERROR "setting ${shr_variable} in the Wine prefix failed (${shr_reg})")
    endif()
  endforeach()
  execute_process(COMMAND ${shr_wine_environment} wineserver --wait)
  file(TOUCH ${shr_wine_prepared})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${shr_wine_environment} wine)

# A Wine server that a program starts stays 3 s after its last client; a
# program started just as it shuts down fails ("wine client error: recvmsg:
# Connection reset by peer"), and programs starting in a fresh server's first
# moments now and then fail to start at all (CreateProcessW: internal error).
# Every test therefore shares one server that lives for the whole test run
# (SHR_WINE_TEST_PROPERTIES).
set(SHR_WINE_TEST_PROPERTIES FIXTURES_REQUIRED wine_server)
function(shr_wine_server_fixture)
  # A server left from a test run that was cut short is ended first. The new
  # one, and the services Wine starts with the first program of a session, run
  # on in the background; started here with the null device as their standard
  # streams, they hold none of a test's output pipes open.
  add_test(NAME wine_server.start
           COMMAND ${shr_wine_environment} sh -c
                   "exec </dev/null >/dev/null 2>&1; wineserver --kill; wineserver --wait; wineserver --persistent && wine cmd /c exit")
  set_tests_properties(wine_server.start PROPERTIES FIXTURES_SETUP wine_server TIMEOUT 120)
  add_test(NAME wine_server.stop COMMAND ${shr_wine_environment} sh -c "wineserver --kill || true")
  set_tests_properties(wine_server.stop PROPERTIES FIXTURES_CLEANUP wine_server)
endfunction()

# nlohmann-json is header-only: the host's headers serve, but the host's
# include directory must not come before the cross compiler's own (its C
# headers are the host's). The package's folder alone is put in view.
find_path(SHR_HOST_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(shr_json_include ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${shr_json_include})
file(CREATE_LINK ${SHR_HOST_JSON_INCLUDE}/nlohmann ${shr_json_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${shr_json_include})
# The package's own configuration then finds the target defined and keeps it.
find_path(nlohmann_json_DIR nlohmann_jsonConfig.cmake PATHS /usr/share/cmake/nlohmann_json /usr/lib/cmake/nlohmann_json
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# GoogleTest is built from its source for the target (Debian's googletest
# package); find_package(GTest) then finds these targets through a package
# configuration that only states they exist.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# The host's packages put both header sets in one include directory; the
# same holds here, so a test may use a header-only matcher with gtest alone.
target_include_directories(gtest SYSTEM INTERFACE /usr/src/googletest/googlemock/include)
# The framework is built unoptimised and without debug information: the tests
# do not need its speed, and it is the longest compile of the build.
foreach(shr_framework IN ITEMS gtest gtest_main gmock gmock_main)
  target_compile_options(${shr_framework} PRIVATE -O0 -g0)
endforeach()
set(shr_cross_packages ${CMAKE_BINARY_DIR}/cross-packages)
file(WRITE ${shr_cross_packages}/GTestConfig.cmake
     "# GTest::gtest, GTest::gtest_main, GTest::gmock and GTest::gmock_main are built in this tree.\n")
set(GTest_DIR ${shr_cross_packages} CACHE PATH "GoogleTest built in this tree" FORCE)

# shr_emulator_launcher(<out> <target>): a host script that runs the target's
# program under the emulator with the arguments it is given, for scripts on
# the host that start our programs themselves.
function(shr_emulator_launcher out target)
  set(launcher ${CMAKE_BINARY_DIR}/launchers/${target})
  string(JOIN " " emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  file(GENERATE OUTPUT ${launcher}
       CONTENT "#!/bin/sh\nexec ${emulator} \"$<TARGET_FILE:${target}>\" \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${out} ${launcher} PARENT_SCOPE)
endfunction()
