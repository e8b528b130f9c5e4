// The Dock folder model in virtual time over a scripted client whose stack and
// thumbnail requests wait for the test's answers: opening, closing with its
// animation, the refresh every 2 s, late answers and a lost session.
#include <gtest/gtest.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>

#include "CorvaneCore/Async.h"
#include "ScriptedWait.h"
#include "TethraKit/Desk/DockFolderModel.h"

namespace tethra {

namespace dock_folder_model_tests {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Images = DockFolderClient::Images;

class ScriptedDockClient final : public DockFolderClient {
 public:
  template <class T>
  using Waiting = scripted_wait::Waiting<T>;
  bool connected = true;
  std::vector<std::string> stackAsks;
  std::vector<Waiting<FindPage>> stackWaits;
  std::vector<std::vector<std::string>> thumbnailAsks;
  std::vector<Waiting<Images>> thumbnailWaits;
  std::map<std::string, KitImage> icons;

  const bool& isConnected() const override { return connected; }
  FindClient::Asked<FindPage> requestStack(std::string path) override {
    stackAsks.push_back(path);
    co_return co_await suspend(stackWaits);
  }
  FindClient::Asked<Images> requestThumbnails(std::vector<std::string> paths) override {
    thumbnailAsks.push_back(paths);
    co_return co_await suspend(thumbnailWaits);
  }
  KitImage icon(const std::string& key) override {
    auto it = icons.find(key);
    return it == icons.end() ? nullptr : it->second;
  }
  void answerStack(std::size_t i, std::variant<FindPage, FindError> outcome) {
    scripted_wait::answer(stackWaits, i, std::move(outcome));
  }
  void answerThumbnails(std::size_t i, std::variant<Images, FindError> outcome) {
    scripted_wait::answer(thumbnailWaits, i, std::move(outcome));
  }

 private:
  template <class T>
  static asio::awaitable<std::variant<T, FindError>> suspend(std::vector<Waiting<T>>& waits) {
    return scripted_wait::suspend(waits);
  }
};

KitImage picture() {
  auto image = std::make_shared<DecodedImage>();
  image->width = 1;
  image->height = 1;
  image->rgba.assign(4, 0);
  return image;
}

FindItem entry(const std::string& name, bool thumb) {
  FindItem item;
  item.name = name;
  item.path = "/Users/me/Downloads/" + name;
  item.hasThumbnail = thumb;
  return item;
}

FindPage downloads(std::vector<FindItem> items, int64_t total) {
  FindPage page;
  page.path = "/Users/me/Downloads";
  page.name = "Downloads";
  page.total = total;
  page.items = std::move(items);
  page.iconKey = "folder-icon";
  return page;
}

class DockFolderModelFixture : public ::testing::Test {
 protected:
  asio::io_context main;
  corvane::VirtualTimeDriver driver{main};
  std::shared_ptr<ScriptedDockClient> client = std::make_shared<ScriptedDockClient>();
  std::shared_ptr<DockFolderModel> model = DockFolderModel::make(main.get_executor());

  void run(asio::awaitable<void> work) {
    asio::co_spawn(main, std::move(work), asio::detached);
    driver.poll();
  }
  void answerStack(std::size_t i, std::variant<FindPage, FindError> outcome) {
    client->answerStack(i, std::move(outcome));
    driver.poll();
  }
  // Points the tile at Downloads with its icon known, then opens it on a page of `items`.
  void opened(std::vector<FindItem> items = {entry("a", false)}, int64_t total = 1) {
    client->icons["folder-icon"] = picture();
    const auto before = client->stackAsks.size();
    run(model->show("~/Downloads", client));
    if (client->stackAsks.size() > before) answerStack(before, downloads({}, 0));
    run(model->open(client, 5));
    answerStack(client->stackAsks.size() - 1, downloads(std::move(items), total));
  }
};

}  // namespace dock_folder_model_tests

using namespace dock_folder_model_tests;

TEST_F(DockFolderModelFixture, OpenWithoutAPathOrAConnectionOrWhileLoadingSendsNothing) {
  run(model->open(client, 5));
  EXPECT_TRUE(client->stackAsks.empty());
  EXPECT_EQ(model->generation(), 0);

  client->connected = false;
  run(model->show("~/Downloads", client));
  run(model->open(client, 5));
  EXPECT_TRUE(client->stackAsks.empty());
  EXPECT_FALSE(model->isLoading.get());

  client->connected = true;
  run(model->open(client, 5));
  ASSERT_EQ(client->stackAsks.size(), 1u);
  EXPECT_EQ(client->stackAsks[0], "~/Downloads");
  run(model->open(client, 5));
  EXPECT_EQ(client->stackAsks.size(), 1u) << "already loading";
}

TEST_F(DockFolderModelFixture, ToggleOpensLoadingThenMountedThenOpen) {
  run(model->show("~/Downloads", client));
  answerStack(0, downloads({}, 0));  // the icon's fetch
  std::vector<std::string> changes;
  auto watchLoading = model->registrar()->observe("isLoading", [&](std::string_view, auto phase) {
    if (phase == ObservationRegistrar::Phase::didSet) changes.push_back(model->isLoading.get() ? "loading" : "loaded");
  });
  auto watchMounted = model->registrar()->observe("isMounted", [&](std::string_view, auto phase) {
    if (phase == ObservationRegistrar::Phase::didSet) changes.push_back("mounted");
  });
  auto watchOpen = model->registrar()->observe("isOpen", [&](std::string_view, auto phase) {
    if (phase == ObservationRegistrar::Phase::didSet) changes.push_back("open");
  });
  run(model->toggle(client, 5));
  EXPECT_TRUE(model->isLoading.get());
  answerStack(1, downloads({entry("a", false), entry("b", false)}, 40));
  EXPECT_EQ(changes, (std::vector<std::string>{"loading", "loaded", "mounted", "open"}));
  ASSERT_TRUE(model->stack.get());
  EXPECT_EQ(model->stack.get()->headerTitle(), "38 More in Finder");
}

TEST_F(DockFolderModelFixture, ToggleWhileLoadingDropsTheAnswer) {
  run(model->show("~/Downloads", client));
  answerStack(0, downloads({}, 0));
  run(model->toggle(client, 5));
  run(model->toggle(client, 5));
  EXPECT_FALSE(model->isLoading.get());
  answerStack(1, downloads({entry("a", false)}, 1));
  EXPECT_FALSE(model->isOpen.get());
  EXPECT_FALSE(model->isMounted.get());
  EXPECT_FALSE(model->stack.get());
  driver.runFor(10s);
  EXPECT_EQ(client->stackAsks.size(), 2u) << "no refresh loop for a dropped opening";
}

TEST_F(DockFolderModelFixture, AnOpenWithinTheCloseAnimationKeepsItMounted) {
  opened();
  model->close(true);
  EXPECT_FALSE(model->isOpen.get());
  EXPECT_TRUE(model->isMounted.get());
  driver.runFor(319ms);
  EXPECT_TRUE(model->isMounted.get());
  driver.runFor(1ms);
  EXPECT_FALSE(model->isMounted.get());

  opened();
  model->close(true);
  driver.runFor(200ms);
  run(model->open(client, 5));
  driver.runFor(200ms);
  EXPECT_TRUE(model->isMounted.get()) << "the pending removal was dropped";
  answerStack(client->stackAsks.size() - 1, downloads({entry("a", false)}, 1));
  EXPECT_TRUE(model->isOpen.get());
  EXPECT_TRUE(model->isMounted.get());

  // A close on a closed model changes nothing.
  model->close(false);
  const auto g = model->generation();
  model->close(true);
  EXPECT_EQ(model->generation(), g);
}

TEST_F(DockFolderModelFixture, RefreshesEveryTwoSecondsAndDropsLateAnswers) {
  opened();
  const auto asked = client->stackAsks.size();
  driver.runFor(1999ms);
  EXPECT_EQ(client->stackAsks.size(), asked);
  driver.runFor(1ms);
  ASSERT_EQ(client->stackAsks.size(), asked + 1);
  // The answer arrives after a close: dropped, and the loop ends.
  model->close(false);
  answerStack(asked, downloads({entry("new", false)}, 1));
  EXPECT_EQ(model->stack.get()->items.front().name, "a");
  driver.runFor(10s);
  EXPECT_EQ(client->stackAsks.size(), asked + 1);
}

TEST_F(DockFolderModelFixture, ALostSessionClosesAtTheNextTickAndSendsNothingMore) {
  opened();
  const auto asked = client->stackAsks.size();
  client->connected = false;
  driver.runFor(2s);
  EXPECT_FALSE(model->isOpen.get());
  EXPECT_TRUE(model->isMounted.get()) << "closing with its animation";
  driver.runFor(1s);
  EXPECT_FALSE(model->isMounted.get());
  driver.runFor(10s);
  EXPECT_EQ(client->stackAsks.size(), asked);
}

TEST_F(DockFolderModelFixture, AModelLetGoWhileOpenAsksTheMacNoMore) {
  opened();
  const auto asked = client->stackAsks.size();
  std::weak_ptr<DockFolderModel> held = model;
  model.reset();
  EXPECT_TRUE(held.expired()) << "the refresh loop does not keep the model alive";
  driver.runFor(10s);
  EXPECT_EQ(client->stackAsks.size(), asked);
}

TEST_F(DockFolderModelFixture, ThumbnailsFollowTheStackAndLateOnesAreDropped) {
  opened({entry("a", true), entry("b", true), entry("c", false)}, 3);
  ASSERT_EQ(client->thumbnailAsks.size(), 1u);
  EXPECT_EQ(client->thumbnailAsks[0],
            (std::vector<std::string>{"/Users/me/Downloads/a", "/Users/me/Downloads/b"}));
  client->answerThumbnails(0, Images{{"/Users/me/Downloads/a", picture()}, {"/Users/me/Downloads/b", picture()}});
  driver.poll();
  EXPECT_EQ(model->thumbnails.get().size(), 2u);

  // b leaves the stack, d arrives: b's thumbnail goes, d alone is asked for.
  driver.runFor(2s);
  answerStack(client->stackAsks.size() - 1, downloads({entry("d", true), entry("a", true)}, 2));
  EXPECT_EQ(model->thumbnails.get().count("/Users/me/Downloads/b"), 0u);
  ASSERT_EQ(client->thumbnailAsks.size(), 2u);
  EXPECT_EQ(client->thumbnailAsks[1], (std::vector<std::string>{"/Users/me/Downloads/d"}));

  // Its answer comes after a close and a reopen: dropped.
  model->close(false);
  run(model->open(client, 5));
  client->answerThumbnails(1, Images{{"/Users/me/Downloads/d", picture()}});
  driver.poll();
  EXPECT_EQ(model->thumbnails.get().count("/Users/me/Downloads/d"), 0u);
}

TEST_F(DockFolderModelFixture, AMissingFolderOpensWithItsFailureUntilAGoodPage) {
  run(model->show("~/nowhere", client));
  answerStack(0, FindError::refused("no such folder: ~/nowhere"));
  run(model->open(client, 5));
  answerStack(1, FindError::refused("no such folder: ~/nowhere"));
  EXPECT_TRUE(model->isOpen.get());
  EXPECT_EQ(model->failure.get(), DockFolderFailure::missing());
  EXPECT_EQ(model->failure.get()->title(), "Folder not found");
  EXPECT_FALSE(model->stack.get());
  driver.runFor(2s);
  answerStack(2, downloads({entry("a", false)}, 1));
  EXPECT_FALSE(model->failure.get());
  EXPECT_TRUE(model->stack.get());
}

TEST_F(DockFolderModelFixture, ShowAndLoadIcon) {
  client->icons["folder-icon"] = picture();
  run(model->show("~/Downloads", client));
  ASSERT_EQ(client->stackAsks.size(), 1u);
  // Another folder replaces this one before the answer: the answer is dropped.
  run(model->show("~/Desktop", client));
  answerStack(0, downloads({}, 0));
  EXPECT_FALSE(model->icon.get());
  answerStack(1, downloads({}, 0));
  EXPECT_TRUE(model->icon.get());
  // The same path only loads a missing icon: it has one, so nothing is sent.
  run(model->show("~/Desktop", client));
  EXPECT_EQ(client->stackAsks.size(), 2u);

  run(model->open(client, 5));
  answerStack(2, downloads({entry("a", false)}, 1));
  ASSERT_TRUE(model->isOpen.get());
  run(model->show("~/Documents", client));
  EXPECT_FALSE(model->isMounted.get()) << "another folder unmounts at once";
  EXPECT_FALSE(model->stack.get());
  EXPECT_FALSE(model->failure.get());
  EXPECT_TRUE(model->thumbnails.get().empty());
  EXPECT_EQ(client->stackAsks.size(), 4u) << "the new folder's icon is asked for";
}

}  // namespace tethra
