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

# Outputs lumivex-host.exe refuses before writing anything: onto the settings
# file or the plug-in, or two onto one file - spelled in another case, as
# Windows' file systems fold it, through a hard link or with the "\\?\"
# prefix - exit 2; onto a folder or a device, exit 4. Every file stays as it
# was.
set(refusals "${WORK}/host-refusals")
file(REMOVE_RECURSE "${refusals}")
file(MAKE_DIRECTORY "${refusals}/folder.png")
get_filename_component(hostDir "${HOST}" DIRECTORY)
file(COPY_FILE "${hostDir}/lumivex.dll" "${refusals}/plugin.dll")
file(COPY_FILE "${SETTINGS}" "${refusals}/s.ini")
file(WRITE "${refusals}/h1.stl" "old\n")
file(CREATE_LINK "${refusals}/h1.stl" "${refusals}/h2.stl")
windows_path(r "${refusals}")
set(case1 2 "${r}\\s.ini" --png "${r}\\S.INI")
set(case2 2 --png "${r}\\x.png" --glb "${r}\\X.PNG")
set(case3 2 --stl "${r}\\h1.stl" --glb "${r}\\h2.stl")
set(case4 2 --plugin "${r}\\plugin.dll" --json "${r}\\PLUGIN.DLL")
set(case5 4 --obj "${r}\\m.obj" --png "${r}\\folder.png")
set(case6 4 --obj "${r}\\m.obj" --stl NUL)
set(case7 2 "${r}\\s.ini" --obj "\\\\?\\${r}\\s.ini")
set(case8 2 --obj "${r}\\b.obj" --ply "\\\\?\\${r}\\b.obj")
set(case9 4 --obj CON)
set(case10 4 --json "${r}\\no-such-folder\\x.json" --obj "${r}\\m.obj")
foreach(i RANGE 1 10)
  list(POP_FRONT case${i} expected)
  execute_process(COMMAND "${WINE}" "${HOST}" ${case${i}} --quiet
    OUTPUT_VARIABLE out ERROR_VARIABLE says RESULT_VARIABLE code)
  if(i EQUAL 9 AND NOT says MATCHES "a device")
    message(FATAL_ERROR "lumivex-host.exe --obj CON is not refused as a device:\n${says}")
  endif()
  if(NOT code EQUAL expected OR NOT says MATCHES "^lumivex-host: [^\n]+\n$")
    message(FATAL_ERROR "lumivex-host.exe ${case${i}}: exit ${code}, not ${expected}:\n${out}${says}")
  endif()
endforeach()
file(GLOB left RELATIVE "${refusals}" "${refusals}/*")
file(STRINGS "${refusals}/h1.stl" h1)
file(SHA256 "${refusals}/plugin.dll" pluginSum)
file(SHA256 "${hostDir}/lumivex.dll" builtSum)
file(SHA256 "${refusals}/s.ini" settingsSum)
file(SHA256 "${SETTINGS}" givenSum)
if(NOT left STREQUAL "folder.png;h1.stl;h2.stl;plugin.dll;s.ini" OR NOT h1 STREQUAL "old"
   OR NOT pluginSum STREQUAL builtSum OR NOT settingsSum STREQUAL givenSum)
  message(FATAL_ERROR "lumivex-host.exe wrote where it refused to: ${left}")
endif()

# Settings named with the "\\?\" prefix are read as any others.
execute_process(COMMAND "${WINE}" "${HOST}" "\\\\?\\${r}\\s.ini"
  OUTPUT_VARIABLE out ERROR_VARIABLE says RESULT_VARIABLE code)
if(NOT code EQUAL 0 OR NOT says STREQUAL "" OR NOT out MATCHES "units placed: +3")
  message(FATAL_ERROR "lumivex-host.exe on \\\\?\\${r}\\s.ini (exit ${code}):\n${out}${says}")
endif()

# A replaced file keeps its attributes (ReplaceFileW): here "hidden".
file(WRITE "${refusals}/kept.stl" "old\n")
execute_process(COMMAND "${WINE}" cmd /c attrib +h "${r}\\kept.stl" OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND "${WINE}" cmd /c attrib "${r}\\kept.stl" OUTPUT_VARIABLE before ERROR_QUIET)
execute_process(COMMAND "${WINE}" "${HOST}" --stl "${r}\\kept.stl" --quiet RESULT_VARIABLE code)
execute_process(COMMAND "${WINE}" cmd /c attrib "${r}\\kept.stl" OUTPUT_VARIABLE after ERROR_QUIET)
file(SIZE "${refusals}/kept.stl" size)
if(NOT code EQUAL 0 OR NOT size EQUAL 6484)
  message(FATAL_ERROR "lumivex-host.exe --stl kept.stl: exit ${code}, ${size} bytes")
endif()
if(before MATCHES "^ *[A-Z ]*H" AND NOT after MATCHES "^ *[A-Z ]*H")
  message(FATAL_ERROR "lumivex-host.exe dropped the hidden attribute of kept.stl:\n${before}${after}")
endif()
