#pragma once
// The colours the host window's content names without knowing how they are
// drawn: the theme's own and the platform's named system colours. The kit
// turns each into one fixed sRGB value.
namespace corvane {

enum class KitColor { azure, sky, green, orange, gray, teal, indigo, purple, red, blue };

}  // namespace corvane
