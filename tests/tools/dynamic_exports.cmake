# dynamic_exports(NM LIBRARY OUT): the sorted names LIBRARY's dynamic symbol
# table defines, read with nm; fails when nm cannot read it.
function(dynamic_exports nm library out)
  execute_process(COMMAND "${nm}" -D --defined-only "${library}"
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${nm} could not read ${library}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
