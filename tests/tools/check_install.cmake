# Installs the build into a fresh prefix with "cmake --install" and builds
# hosts against it as their authors would: a CMake project through
# find_package(lumivex CONFIG), and a plain compiler call through pkg-config.
# Both hosts run the installed plug-in on the installed example settings; the
# installed lumivex-host finds its own plug-in, also once the tree is moved.
#   -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK=... -DCC=... -DGENERATOR=...
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${what} failed:\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(file include/lumivex/plugin.h lib/lumivex/lumivex.so lib/cmake/lumivex/lumivexConfig.cmake
             lib/cmake/lumivex/lumivexConfigVersion.cmake lib/pkgconfig/lumivex.pc
             share/doc/lumivex/examples/host.c share/doc/lumivex/examples/shape.ini)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "the installed tree lacks ${file}")
  endif()
endforeach()
set(settings "${prefix}/share/doc/lumivex/examples/shape.ini")

# The installed lumivex-host finds its own tree's plug-in, and still does once
# the whole tree is moved elsewhere.
function(check_own_plugin tree)
  run("${tree}/bin/lumivex-host --version" "${tree}/bin/lumivex-host" --version)
  if(NOT output MATCHES "plug-in: +${tree}/lib/lumivex/lumivex.so\n")
    message(FATAL_ERROR "the installed lumivex-host in ${tree} loaded another plug-in:\n${output}")
  endif()
endfunction()
if(EXISTS "${prefix}/bin/lumivex-host")
  check_own_plugin("${prefix}")
  file(RENAME "${prefix}" "${WORK}/moved")
  check_own_plugin("${WORK}/moved")
  file(RENAME "${WORK}/moved" "${prefix}")

  # A lumivex-host with no plug-in anywhere names every folder it looked in
  # (its own, its tree's lib folders and the install folder) and --plugin.
  set(lonely "${WORK}/lonely")
  file(MAKE_DIRECTORY "${lonely}/bin")
  file(COPY "${prefix}/bin/lumivex-host" DESTINATION "${lonely}/bin")
  execute_process(COMMAND "${lonely}/bin/lumivex-host" --version
    RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE says)
  if(NOT EXISTS "${INSTALL_PLUGIN_DIR}/lumivex.so")
    if(NOT code EQUAL 3 OR NOT says MATCHES "^lumivex-host: [^\n]+\n$")
      message(FATAL_ERROR "lumivex-host without a plug-in: exit ${code}\n${says}")
    endif()
    foreach(place "${lonely}/bin" "${lonely}/lib/lumivex" "${INSTALL_PLUGIN_DIR}" "--plugin")
      string(FIND "${says}" "${place}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "lumivex-host without a plug-in does not name ${place}:\n${says}")
      endif()
    endforeach()
  endif()
endif()

# The CMake package.
run("configuring the consumer project" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/tests/consumer"
    -B "${WORK}/consumer" -G "${GENERATOR}" "-DCMAKE_C_COMPILER=${CC}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DHOST_SOURCE=${prefix}/share/doc/lumivex/examples/host.c")
run("building the consumer project" "${CMAKE_COMMAND}" --build "${WORK}/consumer")
file(READ "${WORK}/consumer/plugin-path.txt" plugin)
if(NOT plugin STREQUAL "${prefix}/lib/lumivex/lumivex.so")
  message(FATAL_ERROR "lumivex::plugin names ${plugin}")
endif()
run("the consumer host" "${WORK}/consumer/consumer_host" "${plugin}" "${settings}")
if(NOT output MATCHES "^display name: Lumivex,7\n.*units: 3, ")
  message(FATAL_ERROR "the consumer host printed:\n${output}")
endif()

# pkg-config, as a Makefile would use it.
set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
find_program(PKG_CONFIG pkg-config REQUIRED)
run("pkg-config" "${PKG_CONFIG}" --cflags --libs lumivex)
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run("pkg-config --variable=plugin" "${PKG_CONFIG}" --variable=plugin lumivex)
string(STRIP "${output}" pc_plugin)
run("pkg-config --modversion" "${PKG_CONFIG}" --modversion lumivex)
string(STRIP "${output}" version)
if(NOT version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config gives version ${version}, the header ${VERSION}")
endif()
run("compiling with pkg-config's flags" "${CC}" -std=c11 -Wall -Wextra -pedantic -Werror
    "${prefix}/share/doc/lumivex/examples/host.c" -o "${WORK}/pkgconfig_host" ${flags})
run("the pkg-config host" "${WORK}/pkgconfig_host" "${pc_plugin}" "${settings}")
if(NOT output MATCHES "^display name: Lumivex,7\n.*units: 3, ")
  message(FATAL_ERROR "the pkg-config host printed:\n${output}")
endif()
message(STATUS "installed tree in ${prefix}: the CMake package and pkg-config both build hosts")
