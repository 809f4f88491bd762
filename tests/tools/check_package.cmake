# Builds the release package with cpack and fails unless it holds the DLL, the
# header, example settings and the read-me.
execute_process(COMMAND "${CPACK}" -G ZIP WORKING_DIRECTORY "${BUILD_DIR}" RESULT_VARIABLE failed
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "cpack failed:\n${out}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${BUILD_DIR}/${PACKAGE}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot list ${PACKAGE}")
endif()
string(REGEX REPLACE "\\.zip$" "" top "${PACKAGE}")
foreach(file lumivex.dll include/lumivex/plugin.h README.txt examples/shape.ini
             examples/preset-4-twisted.ini)
  string(FIND "${listing}" "${top}/${file}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PACKAGE} lacks ${file}; it holds:\n${listing}")
  endif()
endforeach()
message(STATUS "${PACKAGE}:\n${listing}")
