/*
 * Compares entry k with each earlier entry, coordinate by coordinate with NearlyEqual; k of zero
 * or less gives false.
 */
#include "repeated_normal.h"

#include "uPanelUnit.h"

namespace lumivex::test {

bool IsRepeatedNormal(std::span<const TDbl3D> list, std::int32_t k) {
  for (std::int32_t i = 0; i < k; ++i) {
    if (NearlyEqual(list[i][0], list[k][0]) && NearlyEqual(list[i][1], list[k][1]) &&
        NearlyEqual(list[i][2], list[k][2])) {
      return true;
    }
  }
  return false;
}

} // namespace lumivex::test
