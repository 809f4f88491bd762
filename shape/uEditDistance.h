// uEditDistance: how far a name someone typed is from a known one, for the
// "did you mean" of settings keys and sections and of lumivex-host's options.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace lumivex::shape {

// The edits (a character added, dropped or changed, or two neighbours
// swapped) that turn a into b: the optimal string alignment distance.
template <typename TChar>
std::size_t EditDistance(std::basic_string_view<TChar> a, std::basic_string_view<TChar> b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) {
    for (std::size_t j = 0; j <= b.size(); ++j) {
      if (i == 0 || j == 0) {
        d[i][j] = i + j; // all of the other added
        continue;
      }
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

} // namespace lumivex::shape
