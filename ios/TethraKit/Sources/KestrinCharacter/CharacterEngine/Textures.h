#pragma once
// The catalogue of procedural surface textures a configuration chooses by
// id: each names its layers and carries a builder that fills one sink per
// layer from the frame's texture context. Built once, on first use from any
// thread; never changes.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KestrinCharacter/CharacterEngine/Texture.h"

namespace kestrin {

struct TextureLayerSpec {
  std::string name;
  std::string kind;  // "poly" or "line"
  std::string fill;
  std::string stroke;
  double w = 1;
  double op = 1;
};

using TextureBuild = std::function<void(std::vector<TexSink>&, const TexCtx&)>;

struct TextureSpec {
  std::string id;
  std::string label;
  std::string base;
  std::vector<TextureLayerSpec> layers;
  TextureBuild build;  // empty for "none"
};

const std::vector<TextureSpec>& TEXTURES();
const std::map<std::string, const TextureSpec*, std::less<>>& TEXTURE_BY_ID();

}  // namespace kestrin
