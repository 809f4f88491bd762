# Fails unless the plug-in's dynamic symbol table defines exactly the two
# exported functions. Run as: cmake -DNM=... -DPLUGIN=... -P check_exports.cmake
execute_process(COMMAND "${NM}" -D --defined-only "${PLUGIN}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${PLUGIN}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
if(NOT names STREQUAL "PluginExecKV7;PluginNameKV7")
  message(FATAL_ERROR "expected exactly PluginExecKV7 and PluginNameKV7, found: ${names}")
endif()
message(STATUS "exports: ${names}")
