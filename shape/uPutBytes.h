// uPutBytes: appending a value's bytes to a binary file being built, as the
// binary exports (STL, PLY, glTF) and the 3MF's ZIP write them.
#pragma once

#include <bit>
#include <cstring>
#include <string>
#include <type_traits>

namespace lumivex::shape {

// Appends a value's bytes, little-endian: the order of every file written
// here, and of this host and every supported one.
template <typename T> void Put(std::string &bytes, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(std::endian::native == std::endian::little);
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  bytes.append(raw, sizeof(T));
}

} // namespace lumivex::shape
