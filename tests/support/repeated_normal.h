// The repeat rule of the panel unit generator in its plainest form, every
// earlier entry compared: the oracle the generator's sorted window is held
// against.
#pragma once

#include <cstdint>
#include <span>

#include "uDbl3D.h"

namespace lumivex::test {

// True when entry k of list matches an earlier entry on all three
// coordinates (NearlyEqual each); false for k <= 0.
bool IsRepeatedNormal(std::span<const TDbl3D> list, std::int32_t k);

} // namespace lumivex::test
