# Writes README.md as a package ships it: every link to a file the package
# holds is made to point at it where it is installed, every other link to a
# file of the source tree becomes its plain text (a picture that is not
# shipped is left out), so that no link of the shipped README leads nowhere.
# Anchors and web addresses are kept. Run as:
#   cmake -DIN=README.md -DOUT=... "-DSHIPPED=source=installed;..." "-DNOTE=..."
#         -P write_shipped_readme.cmake
# where source is a path of the source tree and installed the path to link
# instead, relative to OUT's folder; NOTE, a paragraph put under the title
# saying where the rest is.
file(READ "${IN}" text)
string(REGEX MATCHALL "!?\\[[^]]*\\]\\([^) ]*\\)" links "${text}")
list(REMOVE_DUPLICATES links)
foreach(link IN LISTS links)
  string(REGEX REPLACE "^(!?)\\[([^]]*)\\]\\(([^)]*)\\)$" "\\1" bang "${link}")
  string(REGEX REPLACE "^(!?)\\[([^]]*)\\]\\(([^)]*)\\)$" "\\2" words "${link}")
  string(REGEX REPLACE "^(!?)\\[([^]]*)\\]\\(([^)]*)\\)$" "\\3" target "${link}")
  if(target MATCHES "^#" OR target MATCHES "^[a-z]+:")
    continue() # an anchor of this page, or an address
  endif()
  string(REGEX REPLACE "#.*$" "" file "${target}")
  string(REGEX MATCH "#.*$" anchor "${target}")
  set(installed "")
  foreach(pair IN LISTS SHIPPED)
    string(REGEX REPLACE "=.*$" "" from "${pair}")
    if(from STREQUAL file)
      string(REGEX REPLACE "^[^=]*=" "" installed "${pair}")
    endif()
  endforeach()
  if(installed)
    set(replacement "${bang}[${words}](${installed}${anchor})")
  elseif(bang)
    set(replacement "")
  else()
    set(replacement "${words}")
  endif()
  string(REPLACE "${link}" "${replacement}" text "${text}")
endforeach()
if(NOTE)
  string(FIND "${text}" "\n" title_end)
  math(EXPR title_end "${title_end} + 1")
  string(SUBSTRING "${text}" 0 ${title_end} title)
  string(SUBSTRING "${text}" ${title_end} -1 rest)
  set(text "${title}\n${NOTE}\n${rest}")
endif()
# A line that held only a picture left out goes with it.
string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
file(WRITE "${OUT}" "${text}")
