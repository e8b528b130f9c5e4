#pragma once
// How far from its centre the character may reach on screen, in spec units
// per unit of the configured size: the measure the view fits it by.
#include "KestrinCharacter/CharacterEngine/Types.h"

namespace kestrin {

// Covers the body with stretch and glide skirt, its depth when turned, the
// topper as placed and extruded, perspective enlargement and head room for
// hops and glides.
double contentExtent(const CharacterSpec& spec, const CharacterConfig& config, const TopperSpec* topper,
                     const MotionSpec* motion);

}  // namespace kestrin
