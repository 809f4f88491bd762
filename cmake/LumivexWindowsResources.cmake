# Windows resources for a program or library: a version resource from the
# project's version (what the file's properties show), and an application
# manifest when one is given. Compiled by CMake's RC language, windres with
# mingw-w64.
#   lumivex_windows_resources(TARGET "File description" [MANIFEST file])
function(lumivex_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "MANIFEST" "")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(lumivex_rc_type VFT_APP)
  else()
    set(lumivex_rc_type VFT_DLL)
  endif()
  set(lumivex_rc_name ${target})
  set(lumivex_rc_file $<TARGET_FILE_NAME:${target}>)
  set(lumivex_rc_description "${description}")
  set(lumivex_rc_manifest "")
  if(arg_MANIFEST)
    # 1 is the manifest a program's process takes, 24 RT_MANIFEST.
    set(lumivex_rc_manifest "1 24 \"${arg_MANIFEST}\"")
    set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc APPEND PROPERTY
                 OBJECT_DEPENDS ${arg_MANIFEST})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/version.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc.in @ONLY)
  # The file name is known once the target is generated.
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc
       INPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc.in)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()
