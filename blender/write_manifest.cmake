# Writes the add-on's library manifest: the size and SHA-256 of every library
# in the add-on's folder, which the add-on checks before it loads one, so that
# a damaged or replaced library is reported rather than loaded. Run as:
#   cmake -DFOLDER=.../lumivex_blender -P write_manifest.cmake
file(GLOB libraries RELATIVE "${FOLDER}" "${FOLDER}/*.so" "${FOLDER}/*.dll")
list(SORT libraries)
set(entries "")
foreach(name IN LISTS libraries)
  file(SIZE "${FOLDER}/${name}" size)
  file(SHA256 "${FOLDER}/${name}" sha256)
  if(entries)
    string(APPEND entries ",\n")
  endif()
  string(APPEND entries "  \"${name}\": {\"size\": ${size}, \"sha256\": \"${sha256}\"}")
endforeach()
file(WRITE "${FOLDER}/libraries.json" "{\n${entries}\n}\n")
