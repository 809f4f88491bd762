# examples/shape_library.c as a front end's author meets it: it compiles
# cleanly against include/lumivex/shape.h alone, runs the plug-in through the
# shape library, prints the mesh's counts, writes lumivex-host's very file,
# and says the library's words when a call fails.
#   -DCC=... -DSOURCE_DIR=... -DPLUGIN=... -DLIBRARY=... -DHOST=... -DWORK=...

file(MAKE_DIRECTORY "${WORK}")
execute_process(
  COMMAND "${CC}" -std=c11 -Wall -Wextra -pedantic -Werror -I "${SOURCE_DIR}/include"
          "${SOURCE_DIR}/examples/shape_library.c" -o "${WORK}/shape_library" -ldl
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed OR NOT out STREQUAL "")
  message(FATAL_ERROR "examples/shape_library.c does not compile cleanly:\n${out}")
endif()

set(settings "${SOURCE_DIR}/examples/shape.ini")
foreach(format IN ITEMS ply obj 3mf)
  file(REMOVE "${WORK}/mine.${format}" "${WORK}/host.${format}")
  execute_process(
    COMMAND "${WORK}/shape_library" "${PLUGIN}" "${LIBRARY}" "${settings}" ${format}
            "${WORK}/mine.${format}"
    RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT got EQUAL 0 OR NOT out MATCHES
     "^points: [1-9][0-9]*, faces: [1-9][0-9]* \\(0 triangles\\), units: 3 of 3\nunit 0: [1-9][0-9]* faces\nunit 1: [1-9][0-9]* faces\nunit 2: [1-9][0-9]* faces\nwrote ${format}: ${WORK}/mine.${format} \\([0-9]+ bytes\\)\n$")
    message(FATAL_ERROR "${format}: exit ${got}:\n${out}${err}")
  endif()
  message(STATUS "${format}:\n${out}")
  # lumivex-host's file of the same name: the same bytes.
  file(MAKE_DIRECTORY "${WORK}/host")
  execute_process(
    COMMAND "${HOST}" "${settings}" --plugin "${PLUGIN}" --quiet --${format}
            "${WORK}/host/mine.${format}"
    RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT got EQUAL 0)
    message(FATAL_ERROR "lumivex-host --${format}: exit ${got}:\n${out}${err}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/mine.${format}" "${WORK}/host/mine.${format}"
    RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${format}: the example's file is not lumivex-host's")
  endif()
endforeach()

# A failing call: exit 1 and the library's words.
execute_process(
  COMMAND "${WORK}/shape_library" "${PLUGIN}" "${LIBRARY}" "${settings}" off "${WORK}/x.off"
  RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT got EQUAL 1 OR NOT err MATCHES "^shape_library: off: no such format: off \\(the formats are obj, ")
  message(FATAL_ERROR "an unknown format: exit ${got}:\n${out}${err}")
endif()
if(EXISTS "${WORK}/x.off")
  message(FATAL_ERROR "an unknown format left a file")
endif()
