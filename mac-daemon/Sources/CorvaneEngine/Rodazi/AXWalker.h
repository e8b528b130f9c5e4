#pragma once
// The two walkers over accessibility nodes: the window walker that turns a
// window's tree into the bounded, marked list of elements the assistant sees,
// and the menu walker that turns a menu bar into a bounded menu tree with the
// items' path keys. Both only read nodes, through the `AXNode` interface, so
// they run the same over live elements and over test trees.
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Access/AXElementInfo.h"
#include "CorvaneCore/Access/AXMenuItemInfo.h"
#include "platform/Geometry.h"

namespace corvane {

// A menu item's key equivalent as the accessibility interface reports it.
struct AXMenuShortcut {
  // Modifier bits, in the menus' own encoding.
  static constexpr int64_t shiftBit = 0x01, optionBit = 0x02, controlBit = 0x04, noCommandBit = 0x08,
                           functionBit = 0x10;

  AXMenuShortcut() = default;
  AXMenuShortcut(std::optional<std::string> character, int64_t modifiers, std::optional<int64_t> virtualKey)
      : character(std::move(character)), modifiers(modifiers), virtualKey(virtualKey) {}

  std::optional<std::string> character;
  int64_t modifiers = 0;
  std::optional<int64_t> virtualKey;

  // The glyph text: 🌐⌃⌥⇧ as the bits say, ⌘ unless the no-Command bit is
  // set, then the key; none when there is no key to show (no character and a
  // virtual key without a name).
  std::optional<std::string> text() const;
  // A key character as a menu shows it: the special keys by their glyph or
  // name, the function keys as "F1".."F24", anything else upper-cased.
  static std::string readable(std::string_view character);
  // Special key characters (one Unicode scalar) and hardware key codes with their texts.
  static const std::map<char32_t, std::string_view>& specialCharacters();
  static const std::map<int64_t, std::string_view>& virtualKeyNames();

  bool operator==(const AXMenuShortcut&) const = default;
};

class AXNode;
using AXNodePtr = std::shared_ptr<const AXNode>;

// One accessibility node as the walkers read it. Every property may be a
// request to another process: callers read each one only when they need it.
class AXNode {
 public:
  virtual ~AXNode() = default;
  virtual std::optional<std::string> role() const = 0;
  virtual std::optional<std::string> subrole() const = 0;
  virtual std::optional<std::string> title() const = 0;
  virtual std::optional<std::string> value() const = 0;
  // The description, else the help text.
  virtual std::optional<std::string> help() const = 0;
  virtual bool enabled() const = 0;
  virtual bool focused() const = 0;
  virtual std::optional<bool> selected() const = 0;
  // Position and size in global screen points.
  virtual std::optional<platform::Rect> frame() const = 0;
  virtual std::vector<std::string> actions() const = 0;
  virtual bool isValueSettable() const = 0;
  virtual std::vector<AXNodePtr> children() const = 0;
  virtual std::optional<AXMenuShortcut> menuShortcut() const = 0;
  virtual std::optional<std::string> menuMarkChar() const = 0;
  // The app's own identifier of the element; nodes that do not read one have none.
  virtual std::optional<std::string> identifier() const { return std::nullopt; }
};

// Texts as read from the accessibility interface.
namespace AXText {
// Trimmed of white space, and of line breaks too unless `keepLineBreaks`.
std::string trimmed(std::string_view text, bool keepLineBreaks = false);
// Trimmed; none when nothing is left.
std::optional<std::string> present(const std::optional<std::string>& text);
// At most `limit` user-perceived characters; a longer text is cut there and ends in "…".
std::string cut(const std::string& text, std::size_t limit);
}  // namespace AXText

namespace AXWalker {

inline constexpr int64_t maxDepth = 16;
inline constexpr int64_t maxWebDepth = 40;
inline constexpr int64_t maxVisited = 4000;
inline constexpr int64_t maxItems = 300;
inline constexpr int64_t maxChildrenPerContainer = 80;
inline constexpr int64_t maxTextLength = 200;
inline constexpr double minimumSide = 3.0;

inline constexpr std::array<std::string_view, 9> clippingRoles{"AXScrollArea", "AXWindow",  "AXSheet",
                                                               "AXPopover",    "AXDrawer",  "AXTable",
                                                               "AXOutline",    "AXList",    "AXWebArea"};
inline constexpr std::array<std::string_view, 26> interactiveRoles{
    "AXButton",    "AXPopUpButton", "AXMenuButton",  "AXCheckBox",           "AXRadioButton", "AXTextField",
    "AXSecureTextField", "AXTextArea", "AXComboBox", "AXSlider",             "AXIncrementor", "AXLink",
    "AXDisclosureTriangle", "AXMenuItem", "AXMenuBarItem", "AXCell",         "AXRow",         "AXColorWell",
    "AXSwitch",    "AXToggle",      "AXSearchField", "AXDateField",          "AXTimeField",   "AXStepper",
    "AXTab",       "AXHandle"};
inline constexpr std::array<std::string_view, 6> valueRoles{"AXTextField", "AXTextArea",    "AXComboBox",
                                                            "AXSlider",    "AXIncrementor", "AXCheckBox"};
inline constexpr std::array<std::string_view, 6> textRoles{"AXStaticText",        "AXHeading", "AXValueIndicator",
                                                           "AXProgressIndicator", "AXImage",   "AXBusyIndicator"};
inline constexpr std::array<std::string_view, 2> leafContainers{"AXRow", "AXCell"};
inline constexpr std::array<std::string_view, 2> markableActions{"AXPress", "AXOpen"};

struct Output {
  std::vector<AXElementInfo> items;  // in reading order
  bool truncated = false;            // a cap cut the walk
  std::map<std::string, AXNodePtr> nodes;  // element id -> the node it was made from
};

// The window `root`, then each of `extras`, walked into at most `maxItems`
// elements; frames as fractions of `bounds`.
Output walk(const AXNodePtr& root, const std::vector<AXNodePtr>& extras, const platform::Rect& bounds,
            int64_t maxItems);
// The label of a row or cell without a title: its descendants' texts joined with " · ".
std::optional<std::string> gatheredText(const AXNode& node, int64_t depth);
bool hasMarkableAction(const std::vector<std::string>& actions);

}  // namespace AXWalker

namespace MenuWalker {

inline constexpr int64_t maxDepth = 3;
inline constexpr int64_t maxItems = 2000;
inline constexpr int64_t maxItemsPerMenu = 200;
inline constexpr int64_t maxTopItems = 100;
inline constexpr int64_t maxNestedItems = 40;

// One listed item of a menu: its trimmed title, its node and whether a
// separator stood before it.
struct Entry {
  std::string title;
  AXNodePtr node;
  bool separatorBefore = false;
};

struct Output {
  std::vector<AXMenuItemInfo> menus;
  std::map<std::string, AXNodePtr> nodes;       // loose path key -> node
  std::map<std::string, AXNodePtr> exactNodes;  // exact path key -> node
};

// Path keys: components joined with " > ", each trimmed of white space other
// than line breaks (exact), or lower-cased with every "…" and "..." removed first (loose).
std::string exactKey(const std::vector<std::string>& path);
std::string key(const std::vector<std::string>& path);
// The nodes with every "AXMenu" replaced, recursively, by its children.
std::vector<AXNodePtr> flattened(const std::vector<AXNodePtr>& nodes);
// A menu's titled items: at most `max` + 1 entries (the extra one tells that more exist).
std::vector<Entry> listing(const AXNode& menu, int64_t max);
// The entry matching the component by exact key, else by loose key.
AXNodePtr pick(const std::string& component, const std::vector<Entry>& entries);
// The menu bar's first item when it is titled "Apple".
std::optional<Entry> appleMenu(const AXNode& bar);
// The other titled top menus, in order.
std::vector<Entry> topMenus(const AXNode& bar);
// The kind of a top menu's menu node at its position (0: the application menu).
std::optional<AXMenuKind> kind(const AXNode& menu, int64_t position);
// The item at the path; the Apple menu counts as a first component only with `apple`.
AXNodePtr find(const std::vector<std::string>& path, const AXNode& bar, bool apple);
Output walk(const AXNode& menuBar, const std::optional<std::string>& only, bool titlesOnly, bool apple);

}  // namespace MenuWalker

}  // namespace corvane
