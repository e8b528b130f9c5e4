#pragma once
// The seven toppers (ears, horns, crown, halo, swoosh, sprout) as flat loops
// in model space, built from a few control points at a level of detail and
// kept per exact detail.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "KestrinCharacter/CharacterEngine/Types.h"

namespace kestrin {

// Nothing for "none" or an id outside the catalogue.
std::optional<TopperSpec> topperById(std::string_view id, double detail);
// The catalogue at `detail`, built on its first request and shared after.
const std::map<std::string, TopperSpec, std::less<>>& topperLibrary(double detail);
// How many catalogues have been built.
std::size_t topperCacheSize();

}  // namespace kestrin
