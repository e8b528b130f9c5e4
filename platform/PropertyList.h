#pragma once
// The top-level dictionary of a property list, in any of the forms bundles
// and preference files are written in: XML ("<plist>..."), binary
// ("bplist00") or the old OpenStep text ("{ key = value; }"). Only the top
// dictionary's plain values are read: texts, flags, integers and reals (the
// OpenStep form has texts only); dates, data, arrays and nested dictionaries
// are left out. The bytes come from files anyone may put on the disk, so every
// offset and count is checked against the data before it is followed.
#include <optional>
#include <string_view>

#include "platform/PropertyValue.h"

namespace platform::PropertyList {

// Nothing when the data is neither form, cannot be read, or its top object is
// not a dictionary whose keys are all texts.
std::optional<PropertyDictionary> topDictionary(std::string_view data);

}  // namespace platform::PropertyList
