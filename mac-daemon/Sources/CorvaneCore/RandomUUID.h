#pragma once
// A fresh version-4 UUID from the secure random source, in its standard
// 36-character text form with upper-case digits (as the Mac writes them).
#include <string>

namespace corvane {

std::string randomUUID();

}  // namespace corvane
