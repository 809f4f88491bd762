# lumivex-host.exe runs the plug-in in a process of its own: a fault there is
# exit 3 and one sentence naming the plug-in, the exception and the step,
# never the host's own crash; a plug-in that runs well runs as before.
# Run with -DWINE=... -DHOST=lumivex-host.exe -DFAULTY=the faulty plug-in DLL.
function(windows_path out path)
  string(REPLACE "/" "\\" path "Z:${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
windows_path(faulty "${FAULTY}")
set(plugin "the plug-in ${faulty}")

# Each fault (LUMIVEX_FAULT), the exit status and the sentence it gives.
set(cases
  "none|0|"
  "exec-null|3|${plugin} crashed (access violation, 0xC0000005) in PluginExecKV7"
  "name-segv|3|${plugin} crashed (access violation, 0xC0000005) in PluginNameKV7"
  "exec-abort|3|${plugin} ended its process (exit status 3) in PluginExecKV7"
  "exec-exit|3|${plugin} ended its process (exit status 0) in PluginExecKV7")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 fault)
  list(GET parts 1 expected)
  list(LENGTH parts count)
  set(told "")
  if(count GREATER 2)
    list(GET parts 2 told)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LUMIVEX_FAULT=${fault}
                          "${WINE}" "${HOST}" --plugin "${faulty}" --quiet
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL expected)
    message(FATAL_ERROR "${fault}: exit ${status}, not ${expected}: ${errors}")
  endif()
  if(told)
    string(FIND "${errors}" "lumivex-host: ${told}\n" at)
    if(at LESS 0)
      message(FATAL_ERROR "${fault}: not told \"${told}\":\n${errors}")
    endif()
  endif()
endforeach()

# --version loads the default plug-in in its process and still answers.
execute_process(COMMAND "${WINE}" "${HOST}" --version
                RESULT_VARIABLE status OUTPUT_VARIABLE version ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT version MATCHES "display name: +Lumivex")
  message(FATAL_ERROR "--version: exit ${status}: ${version}${errors}")
endif()
