#pragma once
// A fresh random (version 4) UUID in its upper-case text form: request ids,
// notice ids and new Macs' ids. Defined with the client's Mac controls.
#include <string>

namespace tethra {

std::string randomUuidText();

}  // namespace tethra
