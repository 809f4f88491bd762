# lumivex-host.exe on a console (Wine makes one of a terminal: `script` gives
# it one) shows file names in any language as they are: its summary and its
# warning both name a settings file in French, Russian and Japanese, and the
# terminal gets that name in UTF-8. Bytes written to the console as they are
# would come out in its code page ("Ã©" for "é").
#   -DSCRIPT=... -DWINE=... -DHOST=... -DWORK=...
set(folder "${WORK}/host-console/Фигуры")
file(REMOVE_RECURSE "${WORK}/host-console")
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${folder}/形 été.ini" "[Other]\nPanelType=3\n") # a warning: no [Setup] section
string(REPLACE "/" "\\" settings "Z:${folder}/形 été.ini")

execute_process(
  COMMAND "${SCRIPT}" -qec "stty cols 500; '${WINE}' '${HOST}' '${settings}'" /dev/null
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed TIMEOUT 300)
if(failed)
  message(FATAL_ERROR "lumivex-host.exe on a console failed (${failed}):\n${out}${err}")
endif()
# The terminal's control sequences between the words are left out, but for
# cursor moves to the right, which stand for blanks. (A wide terminal: the
# console breaks lines at its width.)
string(ASCII 27 escape)
string(REGEX REPLACE "${escape}\\[[0-9]*C" " " out "${out}")
string(REGEX REPLACE "${escape}\\[[?0-9;]*[A-Za-z]" "" out "${out}")
string(REPLACE "\r" "" out "${out}")
foreach(line "settings: +[^\n]*\\\\Фигуры\\\\形 +été\\.ini\n"
        "warning: +the settings file [^\n]*\\\\Фигуры\\\\形 +été\\.ini has no \\[Setup\\] section")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "lumivex-host.exe on a console did not show /${line}/; it showed\n${out}")
  endif()
endforeach()
message(STATUS "lumivex-host.exe on a console:\n${out}")
