# Fails unless lumivex_mesh's dynamic symbol table defines exactly the
# functions lumivex/shape.h declares. Run as:
#   cmake -DNM=... -DLIBRARY=... -DHEADER=.../lumivex/shape.h -P check_mesh_exports.cmake
file(READ "${HEADER}" header)
string(REGEX MATCHALL "\nLUMIVEX_SHAPE_API [^;(]*[ *]([a-z_]+)\\(" declarations "${header}")
set(declared)
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE "^.*[ *]([a-z_]+)\\($" "\\1" name "${declaration}")
  list(APPEND declared "${name}")
endforeach()
list(SORT declared)

include(${CMAKE_CURRENT_LIST_DIR}/dynamic_exports.cmake)
dynamic_exports("${NM}" "${LIBRARY}" names)
if(NOT names STREQUAL declared OR declared STREQUAL "")
  message(FATAL_ERROR "expected exactly the functions of lumivex/shape.h (${declared}), found: ${names}")
endif()
message(STATUS "exports: ${names}")
