# The largest picture lumivex-host offers, drawn within 1 GiB of address
# space, and its progress shown on a terminal only, never with --quiet or
# into a pipe.
#   -DHOST=... -DSETTINGS=... -DWORK=... -DPRLIMIT=... -DSCRIPT=...

set(size 8192)
set(limit 1073741824) # 1 GiB: the picture itself takes 192 MiB
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# Its bytes start with the PNG signature and a header of size x size pixels,
# 8-bit RGB.
function(check_png file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "no picture at ${file}")
  endif()
  file(READ "${file}" head LIMIT 26 HEX)
  math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${hex_size}" 2 -1 hex_size)
  string(LENGTH "${hex_size}" digits)
  math(EXPR pad "8 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  set(dimension "${zeros}${hex_size}")
  set(wanted "89504e470d0a1a0a0000000d49484452${dimension}${dimension}0802")
  if(NOT head STREQUAL wanted)
    message(FATAL_ERROR "${file} starts ${head}, not ${wanted}")
  endif()
endfunction()

# Under the limit, standard error a pipe: the picture whole, and nothing said
# about its progress.
execute_process(
  COMMAND "${PRLIMIT}" --as=${limit} -- "${HOST}" "${SETTINGS}" --png "${WORK}/piped.png"
          --size ${size}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "--size ${size} within ${limit} bytes failed (${status}): ${err}")
endif()
check_png("${WORK}/piped.png")
if(NOT err STREQUAL "")
  message(FATAL_ERROR "standard error, a pipe, got: ${err}")
endif()

# On a terminal (script gives the program one): the share drawn, then the
# line cleared before the "wrote" line; with --quiet, nothing.
foreach(quiet "" "--quiet")
  set(png "${WORK}/terminal${quiet}.png")
  execute_process(
    COMMAND "${SCRIPT}" -qec
            "'${PRLIMIT}' --as=${limit} -- '${HOST}' '${SETTINGS}' --png '${png}' --size ${size} ${quiet}"
            /dev/null
    INPUT_FILE /dev/null RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "on a terminal${quiet} it failed (${status}): ${out}${err}")
  endif()
  check_png("${png}")
  if(quiet STREQUAL "")
    if(NOT out MATCHES "\rlumivex-host: drawing the picture: [0-9]+%" OR
       NOT out MATCHES "\r +\rwrote PNG: ")
      message(FATAL_ERROR "on a terminal, no progress or not cleared: ${out}")
    endif()
  elseif(NOT out STREQUAL "")
    message(FATAL_ERROR "on a terminal with --quiet, it said: ${out}")
  endif()
endforeach()
