#pragma once
// Opening an address with the desktop's handler for it (a web page in the
// owner's browser, a settings pane), through `gio open` run by the process
// runner, never a shell.
#include <string>

namespace platform {

class ProcessRunner;

// False for an empty address, one that would read as an option, or when the
// opener fails or runs past its ten seconds.
bool openURLOnDesktop(const ProcessRunner& runner, const std::string& url);

}  // namespace platform
