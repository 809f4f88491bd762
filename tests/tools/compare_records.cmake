# Runs record_sweep through the DLL under Wine and through the Linux library,
# then holds the two against each other with record_compare.
foreach(tool record_sweep record_compare)
  if(NOT EXISTS "${NATIVE_DIR}/${tool}")
    message(FATAL_ERROR "no Linux ${tool} in ${NATIVE_DIR}: the native_reference build failed")
  endif()
endforeach()
set(native_sweep "${NATIVE_DIR}/record_sweep")
set(native_compare "${NATIVE_DIR}/record_compare")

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
