// uLibraryCheck: a library file held against its own headers before it is
// loaded. The system's loader maps a library's parts where its headers say
// they lie; a file cut short (a broken copy or download) then faults inside
// the loader instead of failing, so the host first makes sure the file holds
// every part its headers declare: on Linux the ELF program headers and each
// segment's bytes, on Windows the PE headers and each section's raw data.
#pragma once

#include <filesystem>
#include <string>

namespace lumivex::host {

// Why the library file at path cannot be loaded safely, in a few words on
// one line ("not a library: ...", "damaged library: ..."); empty when its
// headers and every part they declare lie within the file. Reads only the
// headers, each read checked against the file's size first.
std::string LibraryFileProblem(const std::filesystem::path &path);

} // namespace lumivex::host
