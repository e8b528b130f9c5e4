// What a paired device may do on the real host program stays within the
// owner's rules: no program run by opening an item, no link or hidden folder
// read out of bounds (nor shared or shown by the assistant), no file URL on the pasteboard, an answer for every
// request that cannot be read, and no partial upload outliving a killed host.
// Each test starts the built host with a home of its own and speaks to it as
// a device would, over TLS with the link's token.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Wire/UnreadRequest.h"
#include "CorvaneEngine/Files/FileOpener.h"
#include "CorvaneEngine/Folders/FolderPolicy.h"
#include "HostHome.h"
#include "TestJpeg.h"
#include "ProgramRun.h"
#include "TlsDevice.h"
#include "platform/UserDefaults.h"

namespace host_device_rules_e2e_unit {

using namespace corvane;
namespace json = boost::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto rulesPatience = 20s;

void writeProgram(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\necho ran > \"$HOME/ran\"\n";
  fs::permissions(file, fs::perms::owner_all);
}

class HostDeviceRulesE2E : public ::testing::Test {
 protected:
  fs::path home, outside;
  uint16_t port = 0;
  std::string token;

  void SetUp() override {
    static int runs = 0;
    // Short, so that the host's notice socket fits beside its lock.
    home = fs::temp_directory_path() / ("vr-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
    outside = home.string() + "-out";
    fs::remove_all(home);
    fs::remove_all(outside);
    fs::create_directories(home / "Documents");
    fs::create_directories(outside);
    const auto prepared = e2e::prepareHostHome(VORN_HOST_PROGRAM, home);
    ASSERT_TRUE(prepared.ready);
    token = prepared.token;
    port = prepared.port;
  }
  void TearDown() override {
    e2e::endHostTmux(home);
    fs::remove_all(home);
    fs::remove_all(outside);
  }

  std::string log() const { return e2e::fileText(e2e::hostLogFile(home)); }
  bool logShows(std::string_view line) const { return e2e::logShows(e2e::hostLogFile(home), line); }

  std::unique_ptr<e2e::ProgramRun> startHost(const std::string& name = "host") {
    auto host = std::make_unique<e2e::ProgramRun>(VORN_HOST_PROGRAM, home, std::vector<std::string>{}, name);
    const auto giveUp = std::chrono::steady_clock::now() + rulesPatience;
    while (std::chrono::steady_clock::now() < giveUp && !e2e::acceptsOnLoopback(port) && !host->ended())
      std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(e2e::acceptsOnLoopback(port)) << host->errors();
    return host;
  }
  std::unique_ptr<e2e::TlsDevice> device() {
    auto d = std::make_unique<e2e::TlsDevice>(port);
    d->send(json::object{{"type", "hello"}, {"token", token}, {"device", "iPad"}, {"deviceId", "dev-rules"},
                         {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}});
    EXPECT_TRUE(d->readType("auth_ok")) << log();
    return d;
  }
  // The first text message of `type` after sending `request`.
  static std::optional<json::object> ask(e2e::TlsDevice& d, const json::object& request, std::string_view type) {
    d.send(request);
    return d.readType(type);
  }
  // The next terminal event of `kind`, passing over other messages.
  static std::optional<json::object> terminalEvent(e2e::TlsDevice& d, std::string_view kind) {
    for (int i = 0; i < 400; ++i) {
      auto m = d.next();
      if (!m) return std::nullopt;
      if (m->text && m->text->at("type").as_string() == "terminal" && m->text->at("kind").as_string() == kind)
        return m->text;
    }
    return std::nullopt;
  }
  static std::string text(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
  }
};

}  // namespace

// With the terminal switch off (as it is on a fresh home), nothing a device
// opens runs: a script in Documents, an owner's program a device renamed to
// .command, a .command link out of the home (refused as out of bounds), a
// document's name on a link to a script, and an executable under a
// document's name. A path the host cannot read is answered too.
TEST_F(HostDeviceRulesE2E, OpeningAProgramOrScriptIsRefusedWithTheReason) {
  writeProgram(home / "Documents" / "run.command");
  writeProgram(home / "Documents" / "tool");
  writeProgram(outside / "script");
  fs::create_symlink(outside / "script", home / "link.command");
  // A document's name on a link to a script: judged where it leads.
  fs::create_directories(home / "Desktop");
  fs::create_symlink(home / "Documents" / "run.command", home / "Desktop" / "readme.txt");
  auto host = startHost();
  auto d = device();

  // The device renames the owner's program first, as a device may.
  const auto renamed = ask(*d,
                           {{"type", "file_op"}, {"id", "r"}, {"op", "rename"}, {"path", "~/Documents/tool"},
                            {"name", "tool.command"}, {"takeover", true}},
                           "file_result");
  ASSERT_TRUE(renamed) << log();
  ASSERT_TRUE(fs::exists(home / "Documents" / "tool.command")) << json::serialize(*renamed);

  const std::string refused(FileOpener::deviceRefused);
  struct Case {
    std::string path, reason;
  };
  const std::vector<Case> cases = {
      {(home / "Documents" / "run.command").native(), refused + "run.command"},
      {(home / "Documents" / "tool.command").native(), refused + "tool.command"},
      {(home / "link.command").native(), std::string(FolderPolicy::outside)},
      {(home / "Desktop" / "readme.txt").native(), refused + "readme.txt"},
      {"~/Documents/run.command", "the path must be absolute: ~/Documents/run.command"},
  };
  for (const auto& c : cases) {
    const auto failed =
        ask(*d, {{"type", "open_item"}, {"path", c.path}, {"takeover", true}, {"id", "o-" + c.path}}, "open_failed");
    ASSERT_TRUE(failed) << c.path << "\n" << log();
    EXPECT_EQ(text(*failed, "id"), "o-" + c.path) << json::serialize(*failed);
    EXPECT_EQ(text(*failed, "reason"), c.reason) << c.path;
  }
  // An executable the device made itself under a document's name is refused as well.
  writeProgram(home / "Documents" / "notes.txt");
  const auto document = ask(
      *d, {{"type", "open_item"}, {"path", (home / "Documents" / "notes.txt").native()}, {"id", "n"}}, "open_failed");
  ASSERT_TRUE(document);
  EXPECT_EQ(text(*document, "reason"), refused + "notes.txt");
  EXPECT_FALSE(fs::exists(home / "ran"));
  host->signalProgram(SIGTERM);
  EXPECT_EQ(host->exitCode(), 0);
}

// Links are judged where they lead and the home's hidden folders are closed:
// no thumbnail of a picture outside the home or in the host's own folder, and
// neither the private key nor its folder, by shelving, listing or thumbnail.
TEST_F(HostDeviceRulesE2E, LinksAndHiddenFoldersKeepTheirContentsFromDevices) {
  e2e::writeJpeg(home / "Desktop" / "mine.jpg", 64, 48);
  e2e::writeJpeg(outside / "photo.jpg", 64, 48);
  e2e::writeJpeg(home / "Library" / "Application Support" / "Vorn" / "own.jpg", 64, 48);
  fs::create_symlink(outside / "photo.jpg", home / "Desktop" / "outside.jpg");
  fs::create_symlink(home / "Library" / "Application Support" / "Vorn" / "own.jpg", home / "Desktop" / "own.jpg");
  fs::create_directories(home / ".ssh");
  std::ofstream(home / ".ssh" / "id_rsa") << "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  e2e::writeJpeg(home / ".ssh" / "face.jpg", 64, 48);
  auto host = startHost();
  auto d = device();

  const auto thumbs = ask(*d,
                          {{"type", "thumbnails"},
                           {"id", "t"},
                           {"paths", json::array{"~/Desktop/mine.jpg", "~/Desktop/outside.jpg", "~/Desktop/own.jpg",
                                                 "~/.ssh/face.jpg", "~/.ssh/id_rsa"}}},
                          "thumbnails");
  ASSERT_TRUE(thumbs) << log();
  const auto& items = thumbs->at("items").as_object();
  EXPECT_TRUE(items.contains("~/Desktop/mine.jpg")) << "the control picture has a thumbnail";
  EXPECT_FALSE(items.contains("~/Desktop/outside.jpg"));
  EXPECT_FALSE(items.contains("~/Desktop/own.jpg"));
  EXPECT_FALSE(items.contains("~/.ssh/face.jpg"));
  EXPECT_FALSE(items.contains("~/.ssh/id_rsa"));

  const auto shelved = ask(*d, {{"type", "shelve"}, {"id", "s"}, {"path", "~/.ssh/id_rsa"}}, "shelved");
  ASSERT_TRUE(shelved);
  EXPECT_FALSE(shelved->contains("card")) << json::serialize(*shelved);
  EXPECT_EQ(text(*shelved, "error"), FolderPolicy::outside);

  const auto listing = ask(*d, {{"type", "folder"}, {"id", "l"}, {"path", "~/.ssh"}}, "folder");
  ASSERT_TRUE(listing);
  EXPECT_EQ(text(*listing, "error"), FolderPolicy::hiddenClosed) << json::serialize(*listing);
  const auto info = ask(*d, {{"type", "item_info"}, {"id", "i"}, {"path", "~/.ssh/id_rsa"}}, "item_info");
  ASSERT_TRUE(info);
  EXPECT_EQ(text(*info, "error"), FolderPolicy::hiddenClosed) << json::serialize(*info);
  host->signalProgram(SIGTERM);
  EXPECT_EQ(host->exitCode(), 0);
}

// The assistant's shares reach every device and what she reveals shows on the
// Mac's screen, so her file requests follow the folder rule of a device's own:
// the home's hidden items stay closed by every spelling and link, and the
// owner's switch that opens them to devices opens them to her as well.
TEST_F(HostDeviceRulesE2E, HerSharesAndRevealsKeepTheHomesHiddenItemsClosed) {
  fs::create_directories(home / ".ssh");
  std::ofstream(home / ".ssh" / "id_rsa") << "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  fs::create_directories(home / ".aws");
  std::ofstream(home / ".aws" / "credentials") << "[default]\n";
  std::ofstream(home / ".bash_history") << "ls\n";
  std::ofstream(home / "Documents" / "notes.txt") << "notes\n";
  fs::create_symlink(home / ".ssh" / "id_rsa", home / "Documents" / "key.txt");
  fs::create_symlink(home / ".ssh", home / "Documents" / "keys");
  const std::vector<std::string> hidden = {"~/.ssh/id_rsa",       "~/Documents/../.ssh/id_rsa",
                                           "~/.aws/credentials",  "~/.bash_history",
                                           "~/Documents/key.txt", "~/Documents/keys/id_rsa",
                                           (home / ".ssh" / "id_rsa").string()};
  auto her = [&] {
    auto d = std::make_unique<e2e::TlsDevice>(port);
    d->send(json::object{{"type", "hello"}, {"token", token}, {"device", "Rodazi"}, {"deviceId", "dev-her"},
                         {"role", "agent"}, {"protocol", 4}, {"screenWidth", 1728}, {"screenHeight", 1117}});
    EXPECT_TRUE(d->readType("auth_ok")) << log();
    return d;
  };
  auto share = [&](e2e::TlsDevice& d, const std::string& id, const std::string& path) {
    return ask(d, {{"type", "agent"}, {"action", "share"}, {"id", id}, {"path", path}}, "agent_share");
  };
  auto reveal = [&](e2e::TlsDevice& d, const std::string& id, const std::string& path) {
    return ask(d, {{"type", "agent"}, {"action", "open_file"}, {"id", id}, {"path", path}, {"reveal", true}},
               "agent_open_file");
  };
  {
    auto host = startHost();
    auto d = device();
    auto rodazi = her();
    int n = 0;
    for (const auto& path : hidden) {
      const auto shared = share(*rodazi, "s" + std::to_string(++n), path);
      ASSERT_TRUE(shared) << path << log();
      EXPECT_FALSE(shared->contains("card")) << path << json::serialize(*shared);
      EXPECT_EQ(text(*shared, "error"), FolderPolicy::hiddenClosed) << path;
      const auto shown = reveal(*rodazi, "r" + std::to_string(n), path);
      ASSERT_TRUE(shown) << path << log();
      EXPECT_EQ(text(*shown, "error"), FolderPolicy::hiddenClosed) << path;
    }
    // Her ordinary document still goes on the shelf and shows in the Finder.
    const auto notes = share(*rodazi, "ok", "~/Documents/notes.txt");
    ASSERT_TRUE(notes) << log();
    EXPECT_TRUE(notes->contains("card")) << json::serialize(*notes);
    const auto shown = reveal(*rodazi, "rok", "~/Documents/notes.txt");
    ASSERT_TRUE(shown) << log();
    EXPECT_EQ(shown->at("ok"), true) << json::serialize(*shown);
    // Nothing hidden was put on the shelf.
    std::size_t copies = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home / "Library" / "Application Support" / "Vorn" / "shelf"))
      if (entry.is_regular_file() && entry.path().filename() != "index.json") ++copies;
    EXPECT_EQ(copies, 1u);
    host->signalProgram(SIGTERM);
    EXPECT_EQ(host->exitCode(), 0);
  }

  // The owner opens the hidden items to devices: to her as well.
  auto defaults = platform::openFileDefaults(home / "Library" / "Preferences", platform::hostDomain);
  ASSERT_TRUE(defaults);
  defaults->set(FolderPolicy::hiddenOpenKey, true);
  auto host = startHost("again");
  auto d = device();
  auto rodazi = her();
  const auto shared = share(*rodazi, "open", "~/Documents/../.ssh/id_rsa");
  ASSERT_TRUE(shared) << log();
  EXPECT_TRUE(shared->contains("card")) << json::serialize(*shared);
  const auto shelved = ask(*d, {{"type", "shelve"}, {"id", "s"}, {"path", "~/.ssh/id_rsa"}}, "shelved");
  ASSERT_TRUE(shelved);
  EXPECT_TRUE(shelved->contains("card")) << json::serialize(*shelved);
  host->signalProgram(SIGTERM);
  EXPECT_EQ(host->exitCode(), 0);
}

// Requests that cannot be read still get the reply their sender waits for,
// and a clipboard upload is a picture or nothing: a file URL never reaches
// the Mac's pasteboard.
TEST_F(HostDeviceRulesE2E, UnreadableRequestsAreAnsweredAndFileUrlsStayOffThePasteboard) {
  auto host = startHost();
  auto d = device();
  const auto data = Base64::encode(std::string_view("hello"));
  struct Case {
    json::object request;
    std::string error;
  };
  const std::vector<Case> puts = {
      {{{"type", "file_put"}, {"id", "neg"}, {"folder", (home / "Documents").native()}, {"name", "a.txt"},
        {"size", -1}, {"offset", 0}, {"data", data}, {"takeover", true}},
       "bad_part"},
      {{{"type", "file_put"}, {"id", "big"}, {"folder", (home / "Documents").native()}, {"name", "a.txt"},
        {"size", 2'000'000}, {"offset", 0}, {"data", std::string(1'400'000, 'A')}, {"takeover", true}},
       "too_big"},
  };
  for (const auto& c : puts) {
    const auto answer = ask(*d, c.request, "file_put_result");
    ASSERT_TRUE(answer) << json::serialize(c.request).substr(0, 80) << "\n" << log();
    EXPECT_EQ(text(*answer, "id"), text(c.request, "id"));
    EXPECT_EQ(text(*answer, "error"), c.error);
  }
  // A part of no bytes, and names holding a lone surrogate (no JSON the Mac reads): each gets its refusal.
  d->send(json::object{{"type", "file_fetch"}, {"id", "zero"}, {"offset", 0}, {"length", 0}});
  const auto zero = d->readType("file");
  ASSERT_TRUE(zero) << log();
  EXPECT_EQ(text(*zero, "id"), "zero");
  EXPECT_EQ(text(*zero, "error"), UnreadRequest::badLength);
  d->sendText(R"({"type":"file_put","id":"lone","folder":")" + (home / "Documents").native() +
              R"(","name":"a\ud800.txt","size":5,"offset":0,"data":")" + data + R"(","takeover":true})");
  const auto lone = d->readType("file_put_result");
  ASSERT_TRUE(lone) << log();
  EXPECT_EQ(text(*lone, "id"), "lone");
  EXPECT_EQ(text(*lone, "error"), "bad_part");
  d->sendText(R"({"type":"file_op","id":"ren","op":"rename","path":"~/Documents/x","name":"\udc00","takeover":true})");
  const auto renamed = d->readType("file_result");
  ASSERT_TRUE(renamed) << log();
  EXPECT_EQ(text(*renamed, "id"), "ren");
  EXPECT_EQ(text(*renamed, "error"), UnreadRequest::unreadFileRequest);
  for (const auto& [cols, rows] : std::vector<std::pair<int64_t, int64_t>>{{0, 24}, {80, 100000}, {-3, -3}}) {
    d->send(json::object{{"type", "terminal"}, {"action", "open"}, {"id", "t"}, {"token", "tok"}, {"cols", cols},
                         {"rows", rows}});
    const auto opened = terminalEvent(*d, "opened");
    ASSERT_TRUE(opened) << cols << "x" << rows << "\n" << log();
    EXPECT_EQ(text(*opened, "id"), "t");
    EXPECT_FALSE(opened->at("ok").as_bool());
    EXPECT_FALSE(text(*opened, "error").empty());
  }

  const auto url = "file://" + (home / "Library" / "Application Support" / "Vorn" / "config.json").native();
  const auto put = ask(*d,
                       {{"type", "clipboard_put"},
                        {"id", "c"},
                        {"offset", 0},
                        {"total", int64_t(url.size())},
                        {"uti", "public.file-url"},
                        {"data", Base64::encode(std::string_view(url))}},
                       "clipboard_put_result");
  ASSERT_TRUE(put);
  EXPECT_EQ(text(*put, "error"), "not_a_picture");
  // Nothing was kept to paste.
  const auto paste = ask(*d, {{"type", "clipboard"}, {"id", "p"}, {"action", "paste"}, {"upload", "c"}},
                         "clipboard_result");
  ASSERT_TRUE(paste);
  EXPECT_FALSE(paste->at("ok").as_bool()) << json::serialize(*paste);
  host->signalProgram(SIGTERM);
  EXPECT_EQ(host->exitCode(), 0);
}

// A host killed in the middle of an upload leaves its partial folder; the
// next start deletes it and says so.
TEST_F(HostDeviceRulesE2E, AnUploadCutByAKilledHostIsSweptAtTheNextStart) {
  const fs::path cache = home / "Library" / "Caches" / "Vorn" / "Uploads";
  {
    auto host = startHost();
    auto d = device();
    const auto first = ask(*d,
                           {{"type", "file_put"},
                            {"id", "u"},
                            {"folder", (home / "Documents").native()},
                            {"name", "big.bin"},
                            {"size", 10},
                            {"offset", 0},
                            {"data", Base64::encode(std::string_view("12345"))},
                            {"takeover", true}},
                           "file_put_result");
    ASSERT_TRUE(first) << log();
    ASSERT_EQ(first->at("next").as_int64(), 5) << json::serialize(*first);
    host->kill();
  }
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(cache)) left.push_back(entry.path());
  ASSERT_EQ(left.size(), 1u);

  auto host = startHost("again");
  EXPECT_FALSE(fs::exists(left.front())) << log();
  EXPECT_TRUE(logShows("arquivos · 1 envio(s) interrompido(s) apagado(s) de " + cache.native())) << log();
  EXPECT_FALSE(fs::exists(home / "Documents" / "big.bin"));
  host->signalProgram(SIGTERM);
  EXPECT_EQ(host->exitCode(), 0);
}

// A shelve cut by a killed host leaves a half copy in the shelf's folder, in
// no index; the next start deletes it, and nothing of the owner's beside it.
TEST_F(HostDeviceRulesE2E, AShelfCopyCutByAKilledHostIsSweptAtTheNextStart) {
  const fs::path shelf = home / "Library" / "Application Support" / "Vorn" / "shelf";
  fs::create_directories(home / "Documents");
  std::ofstream(home / "Documents" / "big.mov", std::ios::binary) << std::string(40 << 20, 'm');
  {
    auto host = startHost();
    auto d = device();
    // One copy the index holds, then a half copy as a kill mid-copy leaves it.
    const auto kept = ask(*d, {{"type", "shelve"}, {"id", "s1"}, {"path", "~/Documents/big.mov"}}, "shelved");
    ASSERT_TRUE(kept && kept->contains("card")) << log();
    fs::create_directories(shelf / "0123456789abcdef01234567");
    std::ofstream(shelf / "0123456789abcdef01234567" / "big.mov", std::ios::binary) << std::string(20 << 20, 'm');
    host->kill();
  }
  std::ofstream(shelf / "notes.txt") << "the owner's";
  std::size_t folders = 0;
  for (const auto& entry : fs::directory_iterator(shelf)) folders += entry.is_directory() ? 1 : 0;
  ASSERT_EQ(folders, 2u);

  auto host = startHost("again");
  EXPECT_FALSE(fs::exists(shelf / "0123456789abcdef01234567")) << log();
  EXPECT_TRUE(logShows("arquivos · 1 cópia(s) interrompida(s) apagada(s) de " + shelf.native())) << log();
  folders = 0;
  for (const auto& entry : fs::directory_iterator(shelf)) folders += entry.is_directory() ? 1 : 0;
  EXPECT_EQ(folders, 1u) << "the indexed copy stays";
  EXPECT_TRUE(fs::exists(shelf / "notes.txt"));
  host->signalProgram(SIGTERM);
  EXPECT_EQ(host->exitCode(), 0);
}

// A device that starts two 200 MiB uploads and falls silent holds the Mac's
// whole upload budget; the owner's other device, taking the Mac over, still
// lands a small file at once, and the silent device's partial files go.
TEST_F(HostDeviceRulesE2E, StalledUploadsOfAnotherDeviceNeverKeepTheDriversFileOut) {
  const fs::path cache = home / "Library" / "Caches" / "Vorn" / "Uploads";
  auto host = startHost();
  auto ipad = device();
  const std::string part(1'048'576, 'x');
  for (const char* id : {"big-1", "big-2"}) {
    const auto first = ask(*ipad,
                           {{"type", "file_put"},
                            {"id", id},
                            {"folder", (home / "Documents").native()},
                            {"name", std::string(id) + ".bin"},
                            {"size", 209'715'200},
                            {"offset", 0},
                            {"data", Base64::encode(std::string_view(part))},
                            {"takeover", true}},
                           "file_put_result");
    ASSERT_TRUE(first) << log();
    ASSERT_EQ(first->at("next").as_int64(), 1'048'576) << json::serialize(*first);
  }
  std::size_t partials = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(cache)) ++partials;
  ASSERT_EQ(partials, 2u);

  // The iPad stays connected and silent; the owner's phone takes the Mac and sends 13 bytes.
  auto phone = std::make_unique<e2e::TlsDevice>(port);
  phone->send(json::object{{"type", "hello"}, {"token", token}, {"device", "iPhone"}, {"deviceId", "dev-phone"},
                           {"protocol", 4}, {"screenWidth", 390}, {"screenHeight", 844}});
  ASSERT_TRUE(phone->readType("auth_ok")) << log();
  const auto small = ask(*phone,
                         {{"type", "file_put"},
                          {"id", "small"},
                          {"folder", (home / "Documents").native()},
                          {"name", "note.txt"},
                          {"size", 13},
                          {"offset", 0},
                          {"data", Base64::encode(std::string_view("hello, world\n"))},
                          {"takeover", true}},
                         "file_put_result");
  ASSERT_TRUE(small) << log();
  EXPECT_FALSE(small->contains("error")) << json::serialize(*small);
  EXPECT_EQ(text(*small, "path"), (home / "Documents" / "note.txt").native()) << json::serialize(*small);
  EXPECT_EQ(e2e::fileText(home / "Documents" / "note.txt"), "hello, world\n");
  EXPECT_TRUE(logShows("arquivos · envios de iPad liberados: já não conduz o Mac")) << log();
  // The iPad's partial files are deleted, not left for five minutes.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = fs::is_empty(cache);
    if (!gone) std::this_thread::sleep_for(25ms);
  }
  EXPECT_TRUE(gone);
  host->signalProgram(SIGTERM);
  EXPECT_EQ(host->exitCode(), 0);
}

}  // namespace host_device_rules_e2e_unit
