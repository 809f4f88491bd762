# Builds the release package with cpack and checks that it is enough on its
# own: the DLL, lumivex-host.exe, the header, the examples, the gallery's
# pictures and a read-me with Windows line ends that says what a person
# needs; then unpacks it and runs its lumivex-host.exe under Wine on one of
# its examples, from the unpacked folder, with nothing else on hand.
#   -DCPACK=... -DBUILD_DIR=... -DPACKAGE=lumivex-VERSION-win64.zip -DWINE=...
execute_process(COMMAND "${CPACK}" -G ZIP WORKING_DIRECTORY "${BUILD_DIR}" RESULT_VARIABLE failed
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "cpack failed:\n${out}")
endif()
set(unpacked "${BUILD_DIR}/package-check")
file(REMOVE_RECURSE "${unpacked}")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${BUILD_DIR}/${PACKAGE}"
                WORKING_DIRECTORY "${unpacked}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot unpack ${PACKAGE}")
endif()
string(REGEX REPLACE "\\.zip$" "" top "${PACKAGE}")
set(root "${unpacked}/${top}")
file(GLOB_RECURSE listing RELATIVE "${root}" "${root}/*")

set(wanted lumivex.dll lumivex-host.exe include/lumivex/plugin.h README.txt examples/shape.ini
           examples/host_windows.c)
foreach(preset RANGE 0 6)
  foreach(style flat twisted)
    list(APPEND wanted examples/preset-${preset}-${style}.ini gallery/preset-${preset}-${style}.png)
  endforeach()
endforeach()
foreach(file IN LISTS wanted)
  if(NOT EXISTS "${root}/${file}")
    message(FATAL_ERROR "${PACKAGE} lacks ${file}; it holds:\n${listing}")
  endif()
endforeach()

# The read-me: Windows line ends throughout (read as bytes: reading text
# drops the CRs), and what a person needs.
file(READ "${root}/README.txt" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1 " bytes "${bytes}")
string(REGEX MATCHALL "0a " lineFeeds "${bytes}")
string(REGEX MATCHALL "0d 0a " lineEnds "${bytes}")
list(LENGTH lineFeeds feeds)
list(LENGTH lineEnds ends)
if(NOT feeds EQUAL ends OR feeds LESS 50)
  message(FATAL_ERROR "README.txt has ${feeds} line feeds, ${ends} of them after a CR")
endif()
file(READ "${root}/README.txt" readme)
foreach(phrase "PanelType" "PanelDimension" "PanelCount" "PanelHeight" "PanelTwisted"
               "0 to 3" "UTF-16" "byte-order mark" "code page 1252" "no inline comments"
               "full path" "divide 256" "lumivex-host.exe examples\\shape.ini" "a square")
  string(FIND "${readme}" "${phrase}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.txt does not say \"${phrase}\"")
  endif()
endforeach()

# The unpacked lumivex-host.exe finds the DLL beside it and does its job.
execute_process(COMMAND "${WINE}" "${root}/lumivex-host.exe" "examples\\preset-6-twisted.ini" --explain
                        --png "shape.png" --obj "shape.obj"
                WORKING_DIRECTORY "${root}" RESULT_VARIABLE failed OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(failed OR NOT out MATCHES "units placed: +4" OR NOT EXISTS "${root}/shape.png" OR
   NOT EXISTS "${root}/shape.obj")
  message(FATAL_ERROR "the packaged lumivex-host.exe did not run (${failed}):\n${out}${err}")
endif()
message(STATUS "${PACKAGE} holds:\n${listing}\nand its lumivex-host.exe says:\n${out}")
