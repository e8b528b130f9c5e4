// A paired device browses the Mac's folders over the TLS WebSocket link: a
// page whose icons are PNG, two pages for 201 files, a HEIC thumbnail of a
// JPEG, a disk's details, the Library refused, the Find switch, and a notice
// when a file is written into the folder it watches. The owner's home and
// disks are a scratch folder.
#include <libheif/heif.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CorvaneEngine/Files/AgentShelf.h"
#include "CorvaneEngine/Desk/DeskReader.h"
#include "CorvaneEngine/Folders/FolderPictures.h"
#include "CorvaneEngine/Folders/FolderReader.h"
#include "CorvaneEngine/Folders/FolderService.h"
#include "TabOpenFixture.h"
#include "TestJpeg.h"
#include "platform/FileFacts.h"

// Each file keeps its names to itself: the files here build together.
namespace folder_e2e_unit {

namespace fs = std::filesystem;

namespace folder_e2e {

class FolderE2E : public tab_open_e2e::TabOpenE2E {
 protected:
  fs::path base, home, volumes;

  void collaborate(Engine::Collaborators& rest) override {
    base = fs::canonical(fs::temp_directory_path()) /
           ("vorn-folder-e2e-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base);
    home = base / "home";
    volumes = base / "Volumes";
    fs::create_directories(home / "Many");
    fs::create_directories(home / "Library");
    fs::create_directories(volumes / "Disk");
    platform::FileFacts::markMounted(volumes / "Disk");
    for (int i = 0; i < 201; ++i) std::ofstream(home / "Many" / ("n" + std::to_string(i) + ".txt")) << i;
    writePhoto(home / "photo.jpg");
    FolderReader::Options options;
    options.policy = FolderPolicy(home, volumes, std::nullopt, static_cast<uint32_t>(::getuid()), false);
    options.icons = FolderPictures::systemIcon(mac);
    // Reads and decoding run on the engine's thread: virtual time, which moves
    // while the device waits, then cannot pass a 20-second limit under them.
    options.runBlocking = [](std::function<void()> job) { job(); };
    rest.files.folderReader = FolderReader::make(ctx, std::move(options));
    AgentShelf::Options shelving;
    shelving.runBlocking = [](std::function<void()> job) { job(); };
    rest.files.shelf = AgentShelf::make(ctx.get_executor(), home / "Library" / "Application Support" / "Vorn" / "shelf",
                                  std::nullopt, FolderPolicy(home, volumes, std::nullopt, uint32_t(::getuid()), false),
                                  AgentShelf::maxFileBytes, std::move(shelving));
  }
  void TearDown() override {
    TabOpenE2E::TearDown();
    platform::FileFacts::unmarkMounted(volumes / "Disk");
    fs::remove_all(base);
  }

  static void writePhoto(const fs::path& file) { e2e::writeJpeg(file, 320, 240); }
  static bool isPng(const json::value& text) {
    auto bytes = Base64::decode(std::string_view(text.as_string()));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const bool ok = bytes && png_image_begin_read_from_memory(&image, bytes->data(), bytes->size());
    png_image_free(&image);
    return ok;
  }
  static std::optional<std::pair<int, int>> heicSize(const json::value& text) {
    auto bytes = Base64::decode(std::string_view(text.as_string()));
    if (!bytes) return std::nullopt;
    heif_context* c = heif_context_alloc();
    heif_image_handle* h = nullptr;
    std::optional<std::pair<int, int>> out;
    if (heif_context_read_from_memory_without_copy(c, bytes->data(), bytes->size(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(c, &h).code == heif_error_Ok)
      out = std::pair{heif_image_handle_get_width(h), heif_image_handle_get_height(h)};
    if (h) heif_image_handle_release(h);
    heif_context_free(c);
    return out;
  }
  std::optional<json::object> ask(e2e::TlsDevice* device, const json::object& request, std::string_view answer) {
    return drive(device, [&] {
      device->send(request);
      return device->readType(answer);
    });
  }
  std::unique_ptr<e2e::TlsDevice> ready() {
    const auto token = pair();
    if (!token) return nullptr;
    auto device = connect();
    if (!hello(device.get(), *token)) return nullptr;
    return device;
  }
};

TEST_F(FolderE2E, ADeviceBrowsesPagesIconsThumbnailsAndDetails) {
  auto device = ready();
  ASSERT_TRUE(device);

  const auto homePage = ask(device.get(), {{"type", "folder"}, {"id", "h"}, {"path", "~"}}, "folder");
  ASSERT_TRUE(homePage);
  EXPECT_TRUE(homePage->at("ok").as_bool()) << json::serialize(*homePage);
  const auto& icons = homePage->at("icons").as_object();
  EXPECT_FALSE(icons.empty());
  for (const auto& [key, picture] : icons) EXPECT_TRUE(isPng(picture)) << key;

  const auto many = ask(device.get(), {{"type", "folder"}, {"id", "m"}, {"path", "~/Many"}}, "folder");
  ASSERT_TRUE(many);
  EXPECT_EQ(many->at("pages").as_int64(), 2);
  EXPECT_EQ(many->at("items").as_array().size(), 200u);

  const auto thumbs = ask(device.get(), {{"type", "thumbnails"}, {"id", "t"}, {"paths", json::array{"~/photo.jpg"}}},
                          "thumbnails");
  ASSERT_TRUE(thumbs);
  const auto size = heicSize(thumbs->at("items").at("~/photo.jpg"));
  ASSERT_TRUE(size);
  EXPECT_LE(size->first, 160);
  EXPECT_LE(size->second, 160);

  const auto disk = ask(device.get(), {{"type", "item_info"}, {"id", "d"}, {"path", (volumes / "Disk").native()}},
                        "item_info");
  ASSERT_TRUE(disk);
  ASSERT_TRUE(disk->at("ok").as_bool()) << json::serialize(*disk);
  EXPECT_TRUE(disk->at("item").as_object().contains("capacity"));
  EXPECT_TRUE(disk->at("item").as_object().contains("available"));

  const auto library = ask(device.get(), {{"type", "folder"}, {"id", "l"}, {"path", "~/Library"}}, "folder");
  ASSERT_TRUE(library);
  EXPECT_EQ(library->at("error").as_string(), FolderPolicy::noListing);
}

TEST_F(FolderE2E, AFileWrittenIntoTheWatchedFolderBringsOneNotice) {
  auto device = ready();
  ASSERT_TRUE(device);
  const auto page = ask(device.get(), {{"type", "folder"}, {"id", "w"}, {"path", "~/Many"}}, "folder");
  ASSERT_TRUE(page && page->at("ok").as_bool());
  const auto changed = drive(device.get(), [&] {
    std::ofstream(home / "Many" / "new.txt") << "new";
    return device->readType("folder_changed");
  });
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->at("path").as_string(), (home / "Many").native());

  engine->component<FolderService>()->setAllowsFind([] { return false; });
  const auto refused = ask(device.get(), {{"type", "folder"}, {"id", "f"}, {"path", "~"}}, "folder");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->at("error").as_string(), FolderService::findOff);
}

TEST_F(FolderE2E, ADeviceShelvesAFileAndFetchesItWholeAndInParts) {
  std::string source(9 * 1'048'576 + 123, '\0');
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = char((i * 7) ^ (i >> 11));
  std::ofstream(home / "big.bin", std::ios::binary).write(source.data(), std::streamsize(source.size()));
  auto device = ready();
  ASSERT_TRUE(device);
  const auto shelved = ask(device.get(), {{"type", "shelve"}, {"id", "s"}, {"path", "~/big.bin"}}, "shelved");
  ASSERT_TRUE(shelved);
  ASSERT_TRUE(shelved->contains("card")) << json::serialize(*shelved);
  const auto& card = shelved->at("card").as_object();
  EXPECT_EQ(card.at("size").as_int64(), int64_t(source.size()));
  const std::string id(card.at("id").as_string());

  auto bytes = [](const json::object& answer) {
    auto data = Base64::decode(std::string_view(answer.at("data").as_string()));
    return data ? std::string(data->begin(), data->end()) : std::string();
  };
  const auto whole = ask(device.get(), {{"type", "file_fetch"}, {"id", id}}, "file");
  ASSERT_TRUE(whole);
  ASSERT_TRUE(whole->at("ok").as_bool()) << whole->at("error");
  EXPECT_TRUE(bytes(*whole) == source);

  std::string joined;
  for (int64_t offset = 0; offset < int64_t(source.size()); offset += 4'194'304) {
    const auto part = ask(device.get(), {{"type", "file_fetch"}, {"id", id}, {"offset", offset}}, "file");
    ASSERT_TRUE(part && part->at("ok").as_bool());
    EXPECT_EQ(part->at("offset").as_int64(), offset);
    EXPECT_EQ(part->at("size").as_int64(), int64_t(source.size()));
    joined += bytes(*part);
  }
  EXPECT_TRUE(joined == source);
}

// The device's desk: the whole desk, "same" for the id it holds, and the
// desk again once a file lands on the Desktop and the folder settles.
class DeskE2E : public tab_open_e2e::TabOpenE2E {
 protected:
  fs::path desktop;

  void collaborate(Engine::Collaborators& rest) override {
    desktop = fs::canonical(fs::temp_directory_path()) / ("vorn-desk-e2e-" + std::to_string(::getpid())) / "Desktop";
    fs::remove_all(desktop.parent_path());
    fs::create_directories(desktop);
    std::ofstream(desktop / "notes.txt") << "notes";
    DeskReader::Services s;
    s.workspace = mac;
    rest.tabs.deskTrash = DeskReader::make(ctx, desktop, true, std::move(s));
  }
  void TearDown() override {
    TabOpenE2E::TearDown();
    fs::remove_all(desktop.parent_path());
  }
};

TEST_F(DeskE2E, DeskThenSameThenAPushWhenAFileLands) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = connect();
  ASSERT_TRUE(hello(device.get(), *token));
  const auto desk = drive(device.get(), [&] {
    device->send(json::object{{"type", "desk"}});
    return device->readType("desk");
  });
  ASSERT_TRUE(desk);
  ASSERT_EQ(desk->at("items").as_array().size(), 1u);
  const auto& item = desk->at("items").at(0).as_object();
  EXPECT_EQ(item.at("name").as_string(), "notes.txt");
  EXPECT_TRUE(item.contains("icon"));
  const auto id = desk->contains("id") ? std::string(desk->at("id").as_string()) : std::string();
  ASSERT_FALSE(id.empty()) << json::serialize(*desk);
  const auto same = drive(device.get(), [&] {
    device->send(json::object{{"type", "desk"}, {"have", id}});
    return device->readType("desk");
  });
  ASSERT_TRUE(same);
  EXPECT_EQ(same->at("same"), true);
  EXPECT_EQ(same->at("id").as_string(), id);
  const auto pushed = drive(device.get(), [&] {
    std::ofstream(desktop / "landed.pdf") << "%PDF";
    return device->readType("desk");
  });
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->at("items").as_array().size(), 2u);
}

}  // namespace folder_e2e

}  // namespace folder_e2e_unit
