# lumivex_header_package(TARGET FOLDER PACKAGE ...): a header-only package
# for the targets that use it, as the imported target TARGET. A native build
# finds it with find_package(PACKAGE). Debian packages such headers for the
# system's compiler only, so a cross build takes in a copy of just the
# package's FOLDER (as "CLI" or "nlohmann" lies in /usr/include), never the
# whole of /usr/include, which a cross compiler must not see; DEBIAN names
# the package that holds it, for the message when it is missing.
function(lumivex_header_package target folder package debian)
  if(TARGET ${target})
    return()
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(${package} REQUIRED)
    return()
  endif()
  set(copy ${CMAKE_BINARY_DIR}/third-party)
  find_path(lumivex_${folder}_dir ${folder} NO_CMAKE_FIND_ROOT_PATH)
  if(NOT lumivex_${folder}_dir)
    message(FATAL_ERROR "no ${folder} headers (Debian package ${debian})")
  endif()
  file(COPY ${lumivex_${folder}_dir}/${folder} DESTINATION ${copy})
  string(MAKE_C_IDENTIFIER "lumivex_${folder}_headers" library)
  add_library(${library} INTERFACE)
  target_include_directories(${library} SYSTEM INTERFACE ${copy})
  add_library(${target} ALIAS ${library})
endfunction()
