#pragma once
// The fixed catalogues a configuration chooses from by id: eye styles and
// motions. Each is built once, on first use from any thread, and never
// changes. A lookup that misses yields nothing; the caller falls back to the
// first row ("plain", "idle").
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KestrinCharacter/CharacterEngine/Types.h"

namespace kestrin {

// The four eye styles, "plain" first. Rows with a right-eye variant carry
// their merged right eye already.
const std::vector<std::shared_ptr<const EyeStyleSpec>>& EYE_STYLES();
// The same objects by id.
const std::map<std::string, std::shared_ptr<const EyeStyleSpec>, std::less<>>& EYE_STYLE_BY_ID();

// The 30 motions, "idle" first.
const std::vector<MotionSpec>& MOTIONS();
// Rows of MOTIONS by id.
const std::map<std::string, const MotionSpec*, std::less<>>& MOTION_BY_ID();

}  // namespace kestrin
