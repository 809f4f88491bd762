# Fails unless lumivex.dll exports exactly PluginNameKV7 and PluginExecKV7 and
# imports from nothing but KERNEL32.dll and the C runtime (msvcrt.dll).
execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${DLL}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
list(TRANSFORM imports TOLOWER)
list(REMOVE_DUPLICATES imports)
list(SORT imports)
foreach(dll IN LISTS imports)
  if(NOT dll MATCHES "^(kernel32\\.dll|msvcrt\\.dll|api-ms-win-crt-[a-z0-9-]+\\.dll|ucrtbase\\.dll)$")
    message(FATAL_ERROR "lumivex.dll imports from ${dll}; allowed: KERNEL32.dll and the C runtime")
  endif()
endforeach()

# The export table lists "[ordinal] name" rows after "[Ordinal/Name Pointer] Table".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[ 0-9]+\\][^\n]*\n)*)" table "${dump}")
string(REGEX MATCHALL "\\][ \t]+[A-Za-z_][A-Za-z0-9_@]*" names "${CMAKE_MATCH_1}")
list(TRANSFORM names REPLACE "\\][ \t]+" "")
list(SORT names)
if(NOT names STREQUAL "PluginExecKV7;PluginNameKV7")
  message(FATAL_ERROR "expected exactly the exports PluginExecKV7 and PluginNameKV7, found: ${names}")
endif()
message(STATUS "imports: ${imports}; exports: ${names}")
