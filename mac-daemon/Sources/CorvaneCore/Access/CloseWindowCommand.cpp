#include "CorvaneCore/Access/CloseWindowCommand.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "CorvaneCore/JsonRead.h"

namespace corvane::CloseWindowCommand {

namespace {

void closeCommandErase(std::string& text, std::string_view what) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

const AXMenuItemInfo* closeCommandFirstWithCommandW(const std::vector<AXMenuItemInfo>& items) {
  for (const auto& item : items) {
    if (item.shortcut && *item.shortcut == commandW) return &item;
    if (const auto* found = closeCommandFirstWithCommandW(item.items)) return found;
  }
  return nullptr;
}

}  // namespace

std::string normalisedTitle(std::string_view title) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
  u.toLower(icu::Locale::getRoot());
  std::string text;
  u.toUTF8String(text);
  closeCommandErase(text, "…");
  closeCommandErase(text, "...");
  return std::string(jr::trimmed(text));
}

bool isQuit(const std::vector<std::string>& path) {
  if (path.size() < 2) return false;
  return normalisedTitle(path.back()).starts_with("quit ");
}

bool isCloseWindow(const std::vector<std::string>& path) {
  if (path.size() < 2) return false;
  return normalisedTitle(path.back()) == "close window";
}

bool isCloseShortcut(std::string_view name, const std::vector<KeyModifier>& modifiers) {
  const bool isW = name == "w" || name == "W";
  return isW && modifiers.size() == 1 && modifiers.front() == KeyModifier::command;
}

bool commandWClosesWindow(const std::vector<AXMenuItemInfo>& items) {
  const AXMenuItemInfo* first = closeCommandFirstWithCommandW(items);
  return first && normalisedTitle(first->title) == "close window";
}

}  // namespace corvane::CloseWindowCommand
