# lumivex-host.exe under Wine with folders and files named in French, Russian
# and Japanese: the settings file is read, the plug-in is loaded from a file
# so named, every export is written where it is named, the summary names the
# files as given (UTF-8 on a pipe), and the files hold what the ASCII-named
# run's hold. The picture and the OBJ name their files, so those are held
# against the Linux lumivex-host run on the same names instead. One Wine run
# per language.
#   -DWINE=... -DHOST=... -DPLUGIN=... -DNATIVE_HOST=... -DSETTINGS=... -DWORK=...

function(windows_path out path)
  string(REPLACE "/" "\\" path "Z:${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# Folder and file name of each run; the first is the ASCII one.
set(runs "ascii|shape" "Mes formes été|réglages été" "Фигуры|фигура" "形|設定")
set(exports obj stl glb ply json png)
set(root "${WORK}/host-paths")
file(REMOVE_RECURSE "${root}")

foreach(run IN LISTS runs)
  string(REPLACE "|" ";" run "${run}")
  list(GET run 0 folder)
  list(GET run 1 name)
  foreach(system windows linux)
    file(MAKE_DIRECTORY "${root}/${system}/${folder}")
    file(COPY_FILE "${SETTINGS}" "${root}/${system}/${folder}/${name}.ini")
  endforeach()

  # The same command line on both systems, in each one's paths.
  set(base "${root}/windows/${folder}/${name}")
  windows_path(windowsBase "${base}")
  # The plug-in, too, loaded from a copy so named.
  file(COPY_FILE "${PLUGIN}" "${base}.dll")
  set(windowsArgs "${windowsBase}.ini" --plugin "${windowsBase}.dll" --explain --size 400)
  set(linuxArgs "${root}/linux/${folder}/${name}.ini" --explain --size 400)
  foreach(extension IN LISTS exports)
    list(APPEND windowsArgs --${extension} "${windowsBase}.${extension}")
    list(APPEND linuxArgs --${extension} "${root}/linux/${folder}/${name}.${extension}")
  endforeach()
  execute_process(COMMAND "${WINE}" "${HOST}" ${windowsArgs}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
  string(REPLACE "\r" "" out "${out}")
  if(failed OR NOT err STREQUAL "")
    message(FATAL_ERROR "lumivex-host.exe on ${folder}\\${name}.ini failed (${failed}):\n${out}${err}")
  endif()
  execute_process(COMMAND "${NATIVE_HOST}" ${linuxArgs} OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the Linux lumivex-host on ${folder}/${name}.ini failed (${failed})")
  endif()

  # The settings were read (the defaults place 1 unit), and files are named
  # as they were given. (Runs of spaces are padding.)
  string(REGEX REPLACE "  +" " " said "${out}")
  foreach(line "plug-in: ${windowsBase}.dll\n" "settings: ${windowsBase}.ini\n" "units placed: 3 ("
          "wrote PNG: ${windowsBase}.png (400 x 400)\n"
          "wrote OBJ: ${windowsBase}.obj (colours in ${windowsBase}.mtl)\n")
    string(FIND "${said}" "${line}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "lumivex-host.exe on ${folder}\\${name}.ini does not say\n${line}\nIt said:\n${out}")
    endif()
  endforeach()
  # Every other line as the ASCII run has it.
  string(REGEX REPLACE "(plug-in|settings|wrote [A-Za-z]+): *[^\n]*\n" "" lines "${out}")
  if(folder STREQUAL "ascii")
    set(asciiLines "${lines}")
  elseif(NOT lines STREQUAL asciiLines)
    message(FATAL_ERROR "lumivex-host.exe on ${folder}\\${name}.ini said\n${lines}\nand on ASCII names\n${asciiLines}")
  endif()

  # The files, byte for byte.
  foreach(extension IN LISTS exports ITEMS mtl)
    if(NOT EXISTS "${base}.${extension}")
      message(FATAL_ERROR "lumivex-host.exe wrote no ${folder}/${name}.${extension}")
    endif()
    file(SHA256 "${base}.${extension}" sum)
    if(extension MATCHES "^(png|obj)$")
      file(SHA256 "${root}/linux/${folder}/${name}.${extension}" expected)
      set(reference "the Linux lumivex-host's")
    else()
      file(SHA256 "${root}/windows/ascii/shape.${extension}" expected)
      set(reference "the ASCII-named run's")
    endif()
    if(NOT sum STREQUAL expected)
      message(FATAL_ERROR "${folder}/${name}.${extension} from lumivex-host.exe differs from ${reference}")
    endif()
  endforeach()
  message(STATUS "${folder}\\${name}: the settings read, 7 files written as named")
endforeach()
