// uEditDistance: how far a name someone typed is from a known one, for the
// "did you mean" of settings keys and sections and of lumivex-host's options.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace lumivex::shape {

// The edits (a character added, dropped or changed, or two neighbours
// swapped) that turn a into b, the optimal string alignment distance, when
// it is at most limit; limit + 1 when it is more. Only the cells within limit
// of the diagonal are worked out, three rows of them (the swap looks two rows
// back), so that the time is bounded by limit times the shorter length and
// the memory by limit alone; names whose lengths differ by more than limit
// are told apart at once.
template <typename TChar>
std::size_t EditDistance(std::basic_string_view<TChar> a, std::basic_string_view<TChar> b,
                         std::size_t limit) {
  const std::size_t over = limit + 1;
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) {
    return over;
  }
  // Row i holds the cells j = i - limit ... i + limit, cell j at j + limit - i.
  const std::size_t width = 2 * limit + 1;
  std::vector<std::size_t> before(width, over);
  std::vector<std::size_t> previous(width, over);
  std::vector<std::size_t> row(width, over);
  // Cell (i, j) of a row that holds row i: over outside the band.
  const auto cell = [limit, over, width](const std::vector<std::size_t> &r, std::size_t i,
                                         std::size_t j) {
    const std::size_t at = j + limit - i; // j + limit >= i inside the band
    return j + limit < i || at >= width ? over : r[at];
  };
  for (std::size_t j = 0; j <= std::min(limit, b.size()); ++j) {
    previous[j + limit] = j; // all of b's first j added
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::fill(row.begin(), row.end(), over);
    std::size_t best = over;
    const std::size_t first = i > limit ? i - limit : 0;
    const std::size_t last = std::min(b.size(), i + limit);
    for (std::size_t j = first; j <= last; ++j) {
      std::size_t d = i; // j == 0: all of a's first i dropped
      if (j > 0) {
        const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
        d = std::min({cell(previous, i - 1, j) + 1, cell(row, i, j - 1) + 1,
                      cell(previous, i - 1, j - 1) + change});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
          d = std::min(d, cell(before, i - 2, j - 2) + 1);
        }
      }
      row[j + limit - i] = std::min(d, over);
      best = std::min(best, row[j + limit - i]);
    }
    if (best > limit) {
      return over; // every way on is already too far
    }
    std::swap(before, previous);
    std::swap(previous, row);
  }
  return cell(previous, a.size(), b.size());
}

} // namespace lumivex::shape
