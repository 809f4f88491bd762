# The Windows C host example as a host author meets it: it compiles cleanly
# with mingw-w64 and the command line its head gives, runs the DLL under Wine
# with a settings path relative to the current folder, and fails with a
# message when it cannot. The Windows page's excerpt is taken from it.
#   -DCC=... -DWINE=... -DSOURCE_DIR=... -DPLUGIN=... -DWORK=...

# What docs/windows.md shows of the example is its own text.
include(${CMAKE_CURRENT_LIST_DIR}/check_excerpt.cmake)
check_excerpt("${SOURCE_DIR}/docs/windows.md" "#include <windows.h>"
              "${SOURCE_DIR}/examples/host_windows.c")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/examples" "${WORK}/Mes formes été Фигуры")
execute_process(
  COMMAND "${CC}" -std=c11 -Wall -Wextra -pedantic -Werror -municode -I "${SOURCE_DIR}/include"
          "${SOURCE_DIR}/examples/host_windows.c" -o "${WORK}/host.exe"
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed OR NOT out STREQUAL "")
  message(FATAL_ERROR "examples/host_windows.c does not compile cleanly:\n${out}")
endif()
file(COPY "${PLUGIN}" DESTINATION "${WORK}")
file(COPY "${SOURCE_DIR}/examples/shape.ini" DESTINATION "${WORK}/examples")
# A folder and a file named in French, Russian and Japanese.
file(COPY_FILE "${SOURCE_DIR}/examples/shape.ini" "${WORK}/Mes formes été Фигуры/形.ini")

# Each call: arguments, the exit status, what the output shows.
function(check_run name status pattern)
  execute_process(COMMAND "${WINE}" "${WORK}/host.exe" ${ARGN} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT got STREQUAL status OR NOT "${out}${err}" MATCHES "${pattern}")
    message(FATAL_ERROR "${name}: exit ${got} (expected ${status}), expected /${pattern}/ in\n"
                        "${out}${err}")
  endif()
endfunction()
check_run("a relative settings path" 0
          "display name: Lumivex,7\nrecord: kind 2, 5 rows, 257 columns\n.*units: 3, columns taken: 187"
          lumivex.dll "examples\\shape.ini")
check_run("a settings path in any language" 0 "units: 3, columns taken: 187"
          lumivex.dll "Mes formes été Фигуры\\形.ini")
check_run("no such settings file: the defaults" 0 "units: 1, columns taken: 61"
          lumivex.dll "examples\\missing.ini")
check_run("no such library" 1 "host: cannot load the plug-in" missing.dll "examples\\shape.ini")
check_run("wrong arguments" 2 "usage: host PLUGIN.dll SETTINGS.ini" lumivex.dll)
