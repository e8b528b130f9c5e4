#pragma once
// The 50 named expression poses, each derived from a character's own neutral
// pose by a fixed recipe, so one table serves every character.
#include <map>
#include <string>

#include "KestrinCharacter/CharacterEngine/Types.h"

namespace kestrin {

// The expression table for this neutral pose. Head values replace the
// neutral's, factors multiply (some heights with a floor per side), offsets
// add; `perspective` is never changed and "neutral" is the argument itself.
std::map<std::string, Pose> buildExprs(const Pose& neutral);

}  // namespace kestrin
