# Fails unless the plug-in's dynamic symbol table defines exactly the two
# exported functions. Run as: cmake -DNM=... -DPLUGIN=... -P check_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/dynamic_exports.cmake)
dynamic_exports("${NM}" "${PLUGIN}" names)
if(NOT names STREQUAL "PluginExecKV7;PluginNameKV7")
  message(FATAL_ERROR "expected exactly PluginExecKV7 and PluginNameKV7, found: ${names}")
endif()
message(STATUS "exports: ${names}")
