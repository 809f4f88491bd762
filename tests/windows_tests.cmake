# The Windows leg: the DLL's tables, the unit, record and host tests, the lookup held
# against the real GetPrivateProfileStringW, and the records held against
# Linux's, all under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "no Wine found to run the Windows tests (Debian package wine64)")
endif()

# Test programs live beside lumivex.dll, where LoadLibraryW finds it, and
# see the source tree through Wine's Z: drive.
foreach(program lumivex_unit_tests lumivex_record_tests lumivex_host_tests lumivex_allocation_tests)
  set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endforeach()

add_executable(lumivex_lookup_differential test_lookup_differential.cpp)
target_link_libraries(lumivex_lookup_differential PRIVATE lumivex_test_support GTest::gtest_main)
target_compile_definitions(lumivex_lookup_differential PRIVATE
  LUMIVEX_CORPUS_DIR="${lumivex_sources}/profile-corpus"
  LUMIVEX_CORPUS_ANSWERS="${lumivex_sources}/golden/profile-answers.txt")
set_target_properties(lumivex_lookup_differential PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Wine's own settings folder lives in the build tree; it is made once, first.
set(wine_environment
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
add_test(NAME Windows.WinePrefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
set_tests_properties(Windows.WinePrefix PROPERTIES
  FIXTURES_SETUP wine ENVIRONMENT "${wine_environment}" TIMEOUT 600)

# A test that runs under Wine.
function(lumivex_wine_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED wine ENVIRONMENT "${wine_environment}" TIMEOUT 900)
endfunction()

lumivex_wine_test(Windows.UnitTests lumivex_unit_tests)
lumivex_wine_test(Windows.RecordTests lumivex_record_tests)
lumivex_wine_test(Windows.HostTests lumivex_host_tests)
lumivex_wine_test(Windows.RunAllocations lumivex_allocation_tests)
lumivex_wine_test(Windows.LookupMatchesGetPrivateProfileStringW lumivex_lookup_differential)

find_program(LUMIVEX_OBJDUMP NAMES ${LUMIVEX_MINGW_PREFIX}-objdump x86_64-w64-mingw32-objdump REQUIRED)
add_test(NAME Windows.DllTables
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${LUMIVEX_OBJDUMP} -DDLL=$<TARGET_FILE:lumivex>
          -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_dll_tables.cmake)

# The same sweep of settings through the Linux library and through the DLL,
# byte for byte. The Linux library and its sweep tools are built here, with
# the system's own compiler, so that this leg needs no other build.
include(ExternalProject)
set(lumivex_native_dir ${CMAKE_BINARY_DIR}/native)
ExternalProject_Add(native_reference
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${lumivex_native_dir}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${LUMIVEX_NATIVE_CXX}
             -DLUMIVEX_WERROR=ON -DLUMIVEX_BUILD_TESTS=OFF -DLUMIVEX_BUILD_HOST=ON
             -DLUMIVEX_BUILD_TOOLS=ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
                --target lumivex lumivex-host record_sweep record_compare
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
lumivex_wine_test(Windows.RecordsMatchLinux
  ${CMAKE_COMMAND} -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR} -DSWEEP=$<TARGET_FILE:record_sweep>
  -DNATIVE_DIR=${lumivex_native_dir} -DWORK=${CMAKE_CURRENT_BINARY_DIR}
  -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/compare_records.cmake)

# lumivex-host.exe run as a person on Windows runs it, held against the Linux
# lumivex-host built beside the reference library.
lumivex_wine_test(Windows.HostToolMatchesLinux
  ${CMAKE_COMMAND} -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR} -DHOST=$<TARGET_FILE:lumivex-host>
  -DNATIVE_HOST=${lumivex_native_dir}/lumivex-host
  -DSETTINGS=${PROJECT_SOURCE_DIR}/examples/shape.ini -DWORK=${CMAKE_CURRENT_BINARY_DIR}
  -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_windows_host.cmake)

# Folders and files named in French, Russian and Japanese for the settings and
# every export. Wine reads its command line in the locale's encoding: UTF-8.
lumivex_wine_test(Windows.HostToolTakesPathsInAnyLanguage
  ${CMAKE_COMMAND} -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR} -DHOST=$<TARGET_FILE:lumivex-host>
  -DPLUGIN=$<TARGET_FILE:lumivex> -DNATIVE_HOST=${lumivex_native_dir}/lumivex-host
  -DSETTINGS=${PROJECT_SOURCE_DIR}/examples/shape.ini -DWORK=${CMAKE_CURRENT_BINARY_DIR}
  -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_windows_paths.cmake)
set_property(TEST Windows.HostToolTakesPathsInAnyLanguage APPEND PROPERTY ENVIRONMENT LC_ALL=C.UTF-8)

# The same names on a console, where the program writes UTF-16 (script, of
# util-linux, gives Wine a terminal to make a console of).
find_program(LUMIVEX_SCRIPT script)
if(LUMIVEX_SCRIPT)
  lumivex_wine_test(Windows.HostToolShowsNamesOnAConsole
    ${CMAKE_COMMAND} -DSCRIPT=${LUMIVEX_SCRIPT} -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR}
    -DHOST=$<TARGET_FILE:lumivex-host> -DWORK=${CMAKE_CURRENT_BINARY_DIR}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_windows_console.cmake)
  set_property(TEST Windows.HostToolShowsNamesOnAConsole APPEND PROPERTY ENVIRONMENT LC_ALL=C.UTF-8)
endif()

# The host's UTF-8 text on Windows: paths made from it for the wide file API,
# console text in whole code points.
add_executable(lumivex_host_text_tests test_utf8_text.cpp)
target_link_libraries(lumivex_host_text_tests PRIVATE lumivex_host_lib GTest::gtest_main)
lumivex_wine_test(Windows.HostText lumivex_host_text_tests)

# The version resources of the DLL and the program, and the program's manifest.
add_test(NAME Windows.VersionResources
  COMMAND ${CMAKE_COMMAND} -DWINDRES=${CMAKE_RC_COMPILER} -DVERSION=${PROJECT_VERSION}
          -DDLL=$<TARGET_FILE:lumivex> -DHOST=$<TARGET_FILE:lumivex-host>
          -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_windows_resources.cmake)

# The Windows C host example, compiled as a host author compiles it.
find_program(LUMIVEX_MINGW_CC NAMES ${LUMIVEX_MINGW_PREFIX}-gcc-posix ${LUMIVEX_MINGW_PREFIX}-gcc
             REQUIRED)
lumivex_wine_test(Windows.CHostCompilesAndRuns
  ${CMAKE_COMMAND} -DCC=${LUMIVEX_MINGW_CC} -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR}
  -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DPLUGIN=$<TARGET_FILE:lumivex>
  -DWORK=${CMAKE_CURRENT_BINARY_DIR}/c-example
  -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_windows_c_example.cmake)
set_property(TEST Windows.CHostCompilesAndRuns APPEND PROPERTY ENVIRONMENT LC_ALL=C.UTF-8)

# The release package a Windows user downloads, unpacked and used.
lumivex_wine_test(Windows.ReleasePackage
  ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
  -DPACKAGE=lumivex-${PROJECT_VERSION}-win64.zip -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR}
  -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_package.cmake)

# The plug-in run in a process of its own: faults in it are told, never the
# host's crash.
lumivex_wine_test(Windows.PluginFaultsEndOnlyItsProcess
  ${CMAKE_COMMAND} -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR} -DHOST=$<TARGET_FILE:lumivex-host>
  -DFAULTY=$<TARGET_FILE:lumivex_faulty_plugin>
  -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_windows_isolation.cmake)
