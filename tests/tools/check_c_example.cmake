# The C host example as a host author meets it: the README shows
# the heart of examples/host.c, it compiles cleanly with the README's command line,
# runs the plug-in, and fails with a message when it cannot.
#   -DCC=... -DSOURCE_DIR=... -DPLUGIN=... -DNOT_A_PLUGIN=... -DWORK=...

# What the README shows of the example is its own text.
include(${CMAKE_CURRENT_LIST_DIR}/check_excerpt.cmake)
check_excerpt("${SOURCE_DIR}/README.md" "#include <dlfcn.h>" "${SOURCE_DIR}/examples/host.c")
file(READ "${SOURCE_DIR}/README.md" readme)

# Compiles cleanly, warnings as errors.
file(MAKE_DIRECTORY "${WORK}")
execute_process(
  COMMAND "${CC}" -std=c11 -Wall -Wextra -pedantic -Werror -I "${SOURCE_DIR}/include"
          "${SOURCE_DIR}/examples/host.c" -o "${WORK}/host" -ldl
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed OR NOT out STREQUAL "")
  message(FATAL_ERROR "examples/host.c does not compile cleanly:\n${out}")
endif()

# Each call: arguments, the exit status, what standard output or error shows.
function(check_run name status pattern)
  execute_process(COMMAND "${WORK}/host" ${ARGN} RESULT_VARIABLE got OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT got STREQUAL status OR NOT "${out}${err}" MATCHES "${pattern}")
    message(FATAL_ERROR "${name}: exit ${got} (expected ${status}), expected /${pattern}/ in\n"
                        "${out}${err}")
  endif()
  message(STATUS "${name}: exit ${got}\n${out}${err}")
  set(output "${out}" PARENT_SCOPE)
endfunction()

check_run("the example settings" 0
  "display name: Lumivex,7\nrecord: kind 2, 5 rows, 257 columns\ncolumn 256, group 0: \\(0.492188, 0.373838, 0.492188\\) to \\(-0.492188, 0.373838, 0.492188\\)\n.*units: 3, columns taken: 187 of 257\n"
  "${PLUGIN}" "${SOURCE_DIR}/examples/shape.ini")
# The README shows what this run prints.
string(FIND "${readme}" "```\n${output}```\n" shown_at)
if(shown_at EQUAL -1)
  message(FATAL_ERROR "README.md does not show what examples/host.c prints:\n${output}")
endif()
check_run("no settings file: the defaults" 0 "units: 1, columns taken: 61 of 257"
  "${PLUGIN}" "${WORK}/no-such-file.ini")
check_run("no plug-in there" 1 "^host: cannot load ${WORK}/missing.so: "
  "${WORK}/missing.so" "${SOURCE_DIR}/examples/shape.ini")
check_run("a library that is no plug-in" 1 "^host: the library does not export PluginExecKV7\n$"
  "${NOT_A_PLUGIN}" "${SOURCE_DIR}/examples/shape.ini")
string(ASCII 255 not_utf8)
check_run("a settings path that is not UTF-8" 1 "^host: the settings path is not UTF-8\n$"
  "${PLUGIN}" "a${not_utf8}.ini")
check_run("no arguments" 2 "^usage: ")
