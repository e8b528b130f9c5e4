#pragma once
// The colours the host window's content names without knowing how they are
// drawn: the theme's own and the platform's named system colours. The kit
// turns each into one fixed sRGB value.
namespace corvane {

// `darkGray` is white level 0.2; `secondary` and `tertiary` are the secondary
// and tertiary text colours.
enum class KitColor { azure, sky, green, orange, gray, teal, indigo, purple, red, blue, darkGray, pink, secondary, tertiary };

}  // namespace corvane
