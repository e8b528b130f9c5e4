#pragma once
// Recognises an app's Quit and Close Window commands by what its menus show, and whether Command-W sent
// to an app would close a window there, without app-specific knowledge.
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Access/AXMenuItemInfo.h"
#include "CorvaneCore/Wire/InputTypes.h"

namespace corvane::CloseWindowCommand {

// The shortcut text that marks the Command-W item of a menu.
inline constexpr std::string_view commandW = "⌘W";

// Lower-cased, every "…" and "..." removed, white space trimmed at both ends.
std::string normalisedTitle(std::string_view title);

// A path of at least two titles whose normalised last one begins with "quit " (a bare "Quit" does not).
bool isQuit(const std::vector<std::string>& path);
// A path of at least two titles whose normalised last one is exactly "close window".
bool isCloseWindow(const std::vector<std::string>& path);
// The key "w" in any case with exactly one modifier, command.
bool isCloseShortcut(std::string_view name, const std::vector<KeyModifier>& modifiers);
// The first item of a depth-first search (an item, then its children, then its next sibling) whose
// shortcut is exactly "⌘W" is titled Close Window; false when no item shows "⌘W".
bool commandWClosesWindow(const std::vector<AXMenuItemInfo>& items);

}  // namespace corvane::CloseWindowCommand
