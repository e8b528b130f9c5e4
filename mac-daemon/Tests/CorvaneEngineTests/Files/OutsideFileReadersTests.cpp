// Every reader of a file the host did not just write, handed a FIFO where its file should be:
// the owner's programs (a device's own shell among them) can put one in place of a shelf copy,
// a ledger or a settings file. Each reader answers at once as it does for a file it cannot
// read, without waiting for a writer that never comes. A reader that waits is let go by a
// writer the test opens, so that the test ends and names it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <string>

#include "../Folders/FolderScratch.h"
#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Files/AgentShelf.h"
#include "CorvaneEngine/Files/FilePutService.h"
#include "CorvaneEngine/Iroh/TrustBook.h"
#include "CorvaneEngine/Rodazi/FullDiskAccess.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"
#include "CorvaneEngine/Rodazi/Sqlite.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs `read` with a FIFO at `fifo`: whether it came back while nothing wrote to the FIFO.
bool answersWithoutAWriter(const fs::path& fifo, const std::function<void()>& read) {
  fs::create_directories(fifo.parent_path());
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
  auto done = std::async(std::launch::async, read);
  // Generous: a reader that does not wait comes back in microseconds.
  if (done.wait_for(10s) == std::future_status::ready) return true;
  // A reader held in its open is let go by a writer; one held in a read, by the writer closing.
  while (done.wait_for(10ms) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  return false;
}

TEST(OutsideFileReaders, AFifoInAFilesPlaceIsAnsweredAtOnce) {
  const fs::path base = scratchFolder("vorn-fifo-readers");
  struct Row {
    std::string what;
    fs::path file;
    std::function<void(const fs::path&)> read;
  } rows[] = {
      {"the shared reader", base / "read" / "file",
       [](const fs::path& f) { EXPECT_FALSE(Files::read(f)); }},
      {"a shelf copy fetched whole", base / "shelf-whole" / "notes.txt",
       [](const fs::path& f) {
         const auto got = AgentShelf::readPart(f, "notes.txt", "text/plain", 0, std::numeric_limits<int64_t>::max(),
                                               AgentShelf::findMaxBytes);
         ASSERT_TRUE(std::holds_alternative<ShelfError>(got));
         EXPECT_EQ(std::get<ShelfError>(got).reason, "the shared file notes.txt is gone");
       }},
      {"a shelf copy fetched in parts", base / "shelf-part" / "notes.txt",
       [](const fs::path& f) {
         const auto got = AgentShelf::readPart(f, "notes.txt", "text/plain", 0, 4);
         ASSERT_TRUE(std::holds_alternative<ShelfError>(got));
         EXPECT_EQ(std::get<ShelfError>(got).reason, "the shared file notes.txt is gone");
       }},
      {"a shelf card's text excerpt", base / "card-text" / "notes.txt",
       [](const fs::path& f) { EXPECT_FALSE(AgentShelf::text(f, 10)); }},
      {"a shelf card's picture", base / "card-picture" / "photo.jpg",
       [](const fs::path& f) { EXPECT_FALSE(AgentShelf::picture(f).preview); }},
      {"the uploads' staging ledger", FilePutService::stagingLedger(base / "home"),
       [&](const fs::path&) { EXPECT_TRUE(FilePutService::sweepLeftovers(base / "home").empty()); }},
      {"the full disk access probe", base / "probe" / "TCC.db",
       [](const fs::path& f) {
         const auto before = FullDiskAccess::probe();
         FullDiskAccess::setProbe(f.string());
         // A FIFO opens without waiting: the probe's answer is whether the system lets it open.
         FullDiskAccess::isGranted();
         FullDiskAccess::setProbe(before);
       }},
      {"a word file of the assistant's runtime", base / "instance" / "brain-running",
       [](const fs::path& f) { EXPECT_FALSE(RodaziInstance::word(f)); }},
      {"a whole file of the assistant's instance", base / "instance" / "config.yaml",
       [](const fs::path& f) {
         const auto got = RodaziInstance::contents(f);
         ASSERT_FALSE(got);
         EXPECT_NE(got.error().description.find("not a regular file"), std::string::npos)
             << got.error().description;
       }},
      {"the trusted devices", base / "trust" / "trusted-devices.json",
       [](const fs::path& f) {
         std::vector<std::string> lines;
         TrustBook book(f, [&](const std::string& l) { lines.push_back(l); });
         ASSERT_EQ(lines.size(), 1u);
         EXPECT_NE(lines[0].find("não é um arquivo comum"), std::string::npos) << lines[0];
       }},
      {"the assistant's session archive", base / "brain" / "brain.db",
       [](const fs::path& f) {
         auto opened = sqlite::Connection::openReadOnly(f);
         ASSERT_TRUE(std::holds_alternative<std::string>(opened));
         EXPECT_EQ(std::get<std::string>(opened), "not a regular file");
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_TRUE(answersWithoutAWriter(r.file, [&] { r.read(r.file); })) << r.what << " waited for a writer";
  }
  fs::remove_all(base);
}

}  // namespace
}  // namespace corvane::test
