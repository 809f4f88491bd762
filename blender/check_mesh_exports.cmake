# Fails unless lumivex_mesh's dynamic symbol table defines exactly the
# functions lumivex_mesh.h declares. Run as:
#   cmake -DNM=... -DLIBRARY=... -DHEADER=.../lumivex_mesh.h -P check_mesh_exports.cmake
file(READ "${HEADER}" header)
string(REGEX MATCHALL "\nLUMIVEX_MESH_API [^;(]*[ *]([a-z_]+)\\(" declarations "${header}")
set(declared)
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE "^.*[ *]([a-z_]+)\\($" "\\1" name "${declaration}")
  list(APPEND declared "${name}")
endforeach()
list(SORT declared)

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
if(NOT names STREQUAL declared OR declared STREQUAL "")
  message(FATAL_ERROR "expected exactly the functions of lumivex_mesh.h (${declared}), found: ${names}")
endif()
message(STATUS "exports: ${names}")
