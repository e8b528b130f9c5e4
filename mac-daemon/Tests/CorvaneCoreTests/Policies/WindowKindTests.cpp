#include <gtest/gtest.h>

#include "CorvaneCore/Policies/MinimizeState.h"
#include "CorvaneCore/Policies/PromptKind.h"
#include "CorvaneCore/Policies/WindowKind.h"
#include "CorvaneCore/Records/TabInfo.h"

using namespace corvane;

TEST(WindowKindRaw, RawValuesLogTextsAndFloating) {
  struct Row {
    WindowKind kind;
    std::string_view raw, log;
    bool floats;
  } rows[] = {{WindowKind::tab, "tab", "aba", false},
              {WindowKind::dialog, "dialog", "diálogo", true},
              {WindowKind::tool, "tool", "ferramenta", true}};
  for (const Row& r : rows) {
    EXPECT_EQ(r.kind.raw(), r.raw);
    EXPECT_EQ(r.kind.logText(), r.log);
    EXPECT_EQ(r.kind.isFloating(), r.floats) << r.raw;
    ASSERT_TRUE(WindowKind::fromRaw(r.raw));
    EXPECT_EQ(*WindowKind::fromRaw(r.raw), r.kind.value);
  }
  for (std::string_view bad : {"Tool", "TAB", "", "tool ", "system"}) EXPECT_FALSE(WindowKind::fromRaw(bad)) << bad;
}

TEST(WindowKindRaw, PromptKindsAndMinimizeStates) {
  struct PromptRow {
    PromptKind kind;
    std::string_view raw, log;
    bool floats;
  } prompts[] = {{PromptKind::system, "system", "do sistema", false},
                 {PromptKind::dialog, "dialog", "diálogo", true},
                 {PromptKind::tool, "tool", "ferramenta", true}};
  for (const PromptRow& r : prompts) {
    EXPECT_EQ(r.kind.raw(), r.raw);
    EXPECT_EQ(r.kind.logText(), r.log);
    EXPECT_EQ(r.kind.isFloating(), r.floats);
    EXPECT_EQ(PromptKind::fromRaw(r.raw), std::optional<PromptKind>(r.kind));
    // The tab record's kind is this one type.
    EXPECT_EQ(TabInfo::rawValue(r.kind), r.raw);
  }
  EXPECT_FALSE(PromptKind::fromRaw("System"));
  EXPECT_FALSE(PromptKind::fromRaw("tab"));

  struct MinRow {
    MinimizeState state;
    std::string_view raw, log;
  } states[] = {{MinimizeState::enabled, "enabled", "ativo"},
                {MinimizeState::disabled, "disabled", "desligado"},
                {MinimizeState::absent, "absent", "ausente"},
                {MinimizeState::unknown, "unknown", "desconhecido"}};
  for (const MinRow& r : states) {
    EXPECT_EQ(r.state.raw(), r.raw);
    EXPECT_EQ(r.state.logText(), r.log);
    EXPECT_EQ(MinimizeState::fromRaw(r.raw), std::optional<MinimizeState>(r.state));
  }
  EXPECT_FALSE(MinimizeState::fromRaw("Enabled"));
}

TEST(WindowKindOf, DecisionTable) {
  using M = MinimizeState;
  const std::optional<bool> unread;
  struct Row {
    int64_t layer;
    std::optional<std::string_view> subrole;
    M minimize;
    std::optional<bool> resizable;
    WindowKind::Value kind;
    bool settled;
  } rows[] = {
      {0, "AXStandardWindow", M::enabled, false, WindowKind::tab, true},
      {3, "AXFloatingWindow", M::enabled, false, WindowKind::tab, true},
      {3, "AXFloatingWindow", M::unknown, false, WindowKind::tab, false},
      {0, std::nullopt, M::unknown, unread, WindowKind::tab, false},
      {0, "AXDialog", M::absent, unread, WindowKind::tab, false},
      {3, "AXFloatingWindow", M::absent, true, WindowKind::tab, true},
      {0, "AXDialog", M::absent, false, WindowKind::dialog, true},
      {3, "AXFloatingWindow", M::absent, false, WindowKind::tool, true},
      {3, "AXSystemFloatingWindow", M::disabled, unread, WindowKind::tool, true},
      {3, "AXFloatingWindow", M::disabled, true, WindowKind::tool, true},
      {0, "AXSystemFloatingWindow", M::disabled, unread, WindowKind::dialog, true},
      {3, "AXDialog", M::disabled, unread, WindowKind::dialog, true},
      {3, std::nullopt, M::disabled, unread, WindowKind::dialog, true},
      {8, "AXFloatingWindow", M::disabled, unread, WindowKind::dialog, true},
      {3, "axfloatingwindow", M::disabled, unread, WindowKind::dialog, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "layer " << r.layer << " subrole " << r.subrole.value_or("-") << " minimize "
                                    << r.minimize.raw());
    EXPECT_EQ(WindowKind::of(r.layer, r.subrole, r.minimize, r.resizable), r.kind);
    EXPECT_EQ(WindowKind::isSettled(r.minimize, r.resizable), r.settled);
  }
}

TEST(WindowKindOf, PromptKindForPromptAndPanel) {
  EXPECT_EQ(PromptKind::forPrompt(true), PromptKind::system);
  EXPECT_EQ(PromptKind::forPrompt(false), PromptKind::dialog);
  EXPECT_EQ(PromptKind::forPanel(std::nullopt), PromptKind::dialog);
  EXPECT_EQ(PromptKind::forPanel(WindowKind::tab), PromptKind::dialog);
  EXPECT_EQ(PromptKind::forPanel(WindowKind::dialog), PromptKind::dialog);
  EXPECT_EQ(PromptKind::forPanel(WindowKind::tool), PromptKind::tool);
}
