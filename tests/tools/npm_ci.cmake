# Installs the Node.js tools of tests/node (the glTF validator) into WORK with
# "npm ci", exactly the versions its package-lock.json pins. Without Node.js
# and npm, or without the npm registry, it says so and installs nothing - the
# tests that need the tools then skip - except in CI (CI=true), where that is
# a failure.
file(MAKE_DIRECTORY "${WORK}")
foreach(file package.json package-lock.json validate-gltf.mjs)
  configure_file("${SOURCE}/${file}" "${WORK}/${file}" COPYONLY)
endforeach()

find_program(NPM npm)
find_program(NODE node)
if(NOT NPM OR NOT NODE)
  set(problem "Node.js and npm are not installed (Debian package nodejs)")
else()
  # Short waits: a machine without the registry should hear so in seconds.
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
                          --fetch-timeout=30000 --fetch-retries=1
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE failed OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(failed)
    set(problem "npm ci failed:\n${out}")
  endif()
endif()

if(problem)
  if("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "${problem}")
  endif()
  message(WARNING "${problem}\nThe glTF validator tests will be skipped.")
else()
  message(STATUS "glTF validator installed in ${WORK}")
endif()
