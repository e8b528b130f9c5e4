#pragma once
// The top-level dictionary of a property list, in any of the forms bundles
// and preference files are written in: XML ("<plist>..."), binary
// ("bplist00") or the old OpenStep text ("{ key = value; }"). Only the top
// dictionary's plain values are read: texts, flags, integers and reals (the
// OpenStep form has texts only); dates, data, arrays and nested dictionaries
// are left out. The bytes come from files anyone may put on the disk, so every
// offset and count is checked against the data before it is followed.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/PropertyValue.h"

namespace platform::PropertyList {

// Nothing when the data is neither form, cannot be read, or its top object is
// not a dictionary whose keys are all texts.
std::optional<PropertyDictionary> topDictionary(std::string_view data);

// The largest information property list a bundle is read with; no bundle's comes near it.
inline constexpr std::size_t largestInfoList = 1u << 20;
// The top dictionary of the bundle's Contents/Info.plist. The file is read only when it is a
// regular file of at most `largestInfoList` bytes: bundles arrive in archives anyone may have
// made, with a FIFO or a link to a device in that place.
std::optional<PropertyDictionary> bundleInfo(const std::filesystem::path& bundle);

}  // namespace platform::PropertyList
