// The session behind `tethra view` as its window closes: the window's actions
// still queued on the kit's thread run in the session's last polls, after the
// view has let go of its pointer to the session; they reach the session they
// were posted to (a loaded machine left them queued, and they crashed the
// view as its window closed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "TethraState.h"
#include "TethraView/ViewSession.h"

namespace viewsessiontest {

namespace fs = std::filesystem;
using tethra::MacEntry;
using tethra::cli::TethraState;
using tethra::view::ViewSession;

TEST(ViewSession, ActionsStillQueuedWhenTheWindowClosesRunOnTheSessionTheyWerePostedTo) {
  const fs::path home = fs::path(::testing::TempDir()) / ("view-session-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  std::optional<std::string> oldHome;
  if (const char* was = std::getenv("HOME")) oldHome = was;
  ::setenv("HOME", home.c_str(), 1);

  auto defaults = platform::makeMemoryDefaults();
  auto secrets = std::make_shared<platform::MemorySecretStore>();
  TethraState state(defaults, secrets);
  const std::string id = "5B0C1E2F-3B4D-4E5F-8061-728394A5B6C7";
  ASSERT_EQ(state.save({MacEntry(id, "127.0.0.1", 9, "pairing-secret")}), std::nullopt);
  state.setActive(id);
  {
    ViewSession view(state, std::nullopt);
    ASSERT_TRUE(view.prepare());
    // The window's actions, none run yet: the kit's thread was never started.
    auto a = view.actions();
    a.activate(3);
    a.close(3);
    a.tap(0.5, 0.5, 1);
    a.drag("began", 0.1, 0.1);
    a.scroll(0.5, 0.5, 0, 40, tethra::view::Phase::began);
    a.zoom(0.5, 0.5, 0.1, tethra::view::Phase::changed);
    a.key(tethra::view::KeyAction{tethra::view::KeyAction::Kind::text, "a", {}, {}});
    a.viewport(800, 600);
  }
  // Closed without a crash, and the session's kept state is still there.
  EXPECT_EQ(TethraState(defaults, secrets).activeId(), id);

  if (oldHome) ::setenv("HOME", oldHome->c_str(), 1);
  else ::unsetenv("HOME");
  fs::remove_all(home);
}

}  // namespace viewsessiontest
