# Runs lumivex-host.exe under Wine with Windows paths, and the Linux
# lumivex-host on the same settings, and holds the two against each other:
# the summary and --explain say the same, the PNG and the GLB are the same
# bytes, the OBJ the same but for the name of its material file.
function(windows_path out path)
  string(REPLACE "/" "\\" path "Z:${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}/host-windows" "${WORK}/host-linux")
file(MAKE_DIRECTORY "${WORK}/host-windows" "${WORK}/host-linux")
windows_path(settings "${SETTINGS}")
windows_path(out "${WORK}/host-windows")
execute_process(
  COMMAND "${WINE}" "${HOST}" "${settings}" --explain --png "${out}\\shape.png"
          --obj "${out}\\shape.obj" --glb "${out}\\shape.glb"
  OUTPUT_VARIABLE windows ERROR_VARIABLE windowsErrors RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "lumivex-host.exe under Wine failed (${failed}):\n${windows}${windowsErrors}")
endif()
execute_process(
  COMMAND "${NATIVE_HOST}" "${SETTINGS}" --explain --png "${WORK}/host-linux/shape.png"
          --obj "${WORK}/host-linux/shape.obj" --glb "${WORK}/host-linux/shape.glb"
  OUTPUT_VARIABLE linux RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the Linux lumivex-host failed (${failed}):\n${linux}")
endif()

# Every line but those naming files and folders.
foreach(system windows linux)
  string(REPLACE "\r" "" text "${${system}}")
  string(REGEX REPLACE "(plug-in|settings|wrote [A-Za-z]+): *[^\n]*\n" "" text "${text}")
  set(${system}_lines "${text}")
endforeach()
if(NOT windows_lines STREQUAL linux_lines)
  message(FATAL_ERROR "lumivex-host.exe said\n${windows_lines}\nthe Linux lumivex-host\n${linux_lines}")
endif()
if(NOT windows MATCHES "units placed: +3" OR NOT windows MATCHES "PanelCount +text \"4\"")
  message(FATAL_ERROR "lumivex-host.exe gave no summary or explanation:\n${windows}")
endif()

foreach(file shape.png shape.glb)
  file(SHA256 "${WORK}/host-windows/${file}" windowsSum)
  file(SHA256 "${WORK}/host-linux/${file}" linuxSum)
  if(NOT windowsSum STREQUAL linuxSum)
    message(FATAL_ERROR "${file} from lumivex-host.exe differs from the Linux host's")
  endif()
endforeach()
file(READ "${WORK}/host-windows/shape.obj" windowsObj)
file(READ "${WORK}/host-linux/shape.obj" linuxObj)
if(NOT windowsObj STREQUAL linuxObj)
  message(FATAL_ERROR "shape.obj from lumivex-host.exe differs from the Linux host's")
endif()
message(STATUS "lumivex-host.exe under Wine:\n${windows}")
