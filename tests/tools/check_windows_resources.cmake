# lumivex.dll and lumivex-host.exe carry a version resource with the
# project's version, as Windows' file properties show it, and the program a
# manifest that makes it long-path aware; read back from the built files by
# windres.
#   -DWINDRES=... -DVERSION=1.2.3 -DDLL=... -DHOST=...
string(REPLACE "." ", " numbers "${VERSION}")
foreach(file "${DLL}" "${HOST}")
  get_filename_component(name "${file}" NAME)
  execute_process(COMMAND "${WINDRES}" -i "${file}" -O rc
                  OUTPUT_VARIABLE rc ERROR_VARIABLE err RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${name} has no resources windres can read: ${err}")
  endif()
  set(expected
    " FILEVERSION ${numbers}, 0\n" " PRODUCTVERSION ${numbers}, 0\n"
    "VALUE \"CompanyName\", \"Lumivex\"\n" "VALUE \"ProductName\", \"Lumivex\"\n"
    "VALUE \"FileVersion\", \"${VERSION}\"\n" "VALUE \"ProductVersion\", \"${VERSION}\"\n"
    "VALUE \"OriginalFilename\", \"${name}\"\n" "VALUE \"FileDescription\", \"Lumivex ")
  if(name MATCHES "\\.exe$")
    list(APPEND expected " FILETYPE 0x1\n" "1 24 /* RT_MANIFEST */"
         "<longPathAware xmlns=\"\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\"\">true</longPathAware>"
         "<requestedExecutionLevel level=\"\"asInvoker\"\"")
  else()
    list(APPEND expected " FILETYPE 0x2\n")
  endif()
  foreach(text IN LISTS expected)
    string(FIND "${rc}" "${text}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "${name}'s resources lack\n${text}\nThey are:\n${rc}")
    endif()
  endforeach()
  message(STATUS "${name}: version ${VERSION}")
endforeach()
