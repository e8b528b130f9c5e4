#pragma once
// Whether the host has Full Disk Access: it does exactly when it can open a
// file that only such a process may read (the privacy database on a Mac; the
// stand-in Mac's own probe file in its place).
#include <string>

namespace corvane::FullDiskAccess {

inline constexpr const char* defaultProbe = "/Library/Application Support/com.apple.TCC/TCC.db";

// The protected file; the Mac's privacy database unless set.
std::string probe();
// Points the check at another file (the stand-in Mac's); set once at start-up.
void setProbe(std::string path);
// Cheap: opens and closes the probe, reads nothing. Safe on any thread.
bool isGranted();
bool opens(const std::string& path);

}  // namespace corvane::FullDiskAccess
