# Runs record_sweep through the DLL under Wine and through the Linux library,
# then holds the two against each other with record_compare.
foreach(tool record_sweep record_compare)
  if(NOT EXISTS "${NATIVE_DIR}/${tool}" AND NOT EXISTS "${NATIVE_DIR}/tests/${tool}")
    message(FATAL_ERROR "no Linux ${tool} in ${NATIVE_DIR}: build the gcc preset first")
  endif()
endforeach()
find_program(native_sweep record_sweep PATHS "${NATIVE_DIR}" "${NATIVE_DIR}/tests" NO_DEFAULT_PATH)
find_program(native_compare record_compare PATHS "${NATIVE_DIR}" "${NATIVE_DIR}/tests" NO_DEFAULT_PATH)

execute_process(COMMAND "${WINE}" "${SWEEP}" "Z:${WORK}/records-windows.bin" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "record_sweep under Wine failed")
endif()
execute_process(COMMAND "${native_sweep}" "${WORK}/records-linux.bin" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "record_sweep on Linux failed")
endif()
execute_process(COMMAND "${native_compare}" "${WORK}/records-linux.bin" "${WORK}/records-windows.bin"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the DLL's records differ from the Linux library's")
endif()
