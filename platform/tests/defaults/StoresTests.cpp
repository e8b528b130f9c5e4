#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CorvaneCore/Files.h"
#include "platform/KeyValueStore.h"
#include "platform/UserDefaults.h"
#include "Support/FailingReaddir.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

struct StoresFolder : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/vorn-defaults-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
};

}  // namespace

TEST_F(StoresFolder, DefaultsKeepTypesAcrossOpens) {
  auto d = openFileDefaults(dir, "com.qorm.vorn");
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->set("vorn.watch.relaunch", true));
  EXPECT_FALSE(d->set("vorn.stream.auto", "YES"));
  EXPECT_FALSE(d->set("vorn.count", int64_t{3}));
  EXPECT_FALSE(d->set("vorn.blob", StoredValue::bytes("ab")));
  EXPECT_EQ(mode(dir / "com.qorm.vorn.json"), 0600u);

  auto again = openFileDefaults(dir, "com.qorm.vorn");
  EXPECT_EQ(again->flag("vorn.watch.relaunch"), true);
  // A value of another type reads as missing through a typed reader...
  EXPECT_FALSE(again->flag("vorn.stream.auto"));
  EXPECT_FALSE(again->text("vorn.count"));
  EXPECT_FALSE(again->text("vorn.blob"));
  // ...while the boolean reading follows the defaults system's rule.
  EXPECT_TRUE(again->boolReading("vorn.stream.auto"));
  EXPECT_EQ(again->integer("vorn.count"), 3);
  EXPECT_EQ(again->data("vorn.blob"), (StoredValue::Bytes{'a', 'b'}));
  EXPECT_FALSE(again->object("missing"));
  EXPECT_FALSE(again->boolReading("missing"));

  // A change made by another opener is seen without reopening.
  EXPECT_FALSE(again->remove("vorn.count"));
  EXPECT_FALSE(d->integer("vorn.count"));
  EXPECT_EQ(d->dictionary().size(), 3u);

  // Each change starts from the file as it is now, so one opener's write does
  // not undo another's.
  EXPECT_FALSE(again->set("from.second", 2));
  EXPECT_FALSE(d->set("from.first", 1));
  EXPECT_EQ(again->integer("from.second"), 2);
  EXPECT_EQ(again->integer("from.first"), 1);
}

TEST_F(StoresFolder, DefaultsRefuseUnsafeDomainsAndKeepUnreadableFiles) {
  for (const char* bad : {"", "../x", "a/b", ".hidden", "com qorm"}) EXPECT_FALSE(openFileDefaults(dir, bad)) << bad;

  std::ofstream(dir / "broken.json") << "{not json";
  auto d = openFileDefaults(dir, "broken");
  EXPECT_TRUE(d->dictionary().empty());
  EXPECT_FALSE(d->set("k", 1));
  EXPECT_TRUE(fs::exists(dir / "broken.json.unreadable"));
  EXPECT_EQ(d->integer("k"), 1);
}

// A file past what the defaults read back starts the domain empty and says
// why; no change writes a file that large, and the one there stays as it was.
TEST_F(StoresFolder, DefaultsNeverWriteMoreThanTheyReadBack) {
  auto d = openFileDefaults(dir, "com.qorm.vorn");
  EXPECT_FALSE(d->set("small", 1));
  EXPECT_FALSE(d->unreadable());
  const std::string big(maxDefaultsBytes, 'x');
  const auto refused = d->set("big", StoredValue(big));
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("read back"), std::string::npos) << *refused;
  EXPECT_FALSE(d->object("big"));
  EXPECT_EQ(openFileDefaults(dir, "com.qorm.vorn")->integer("small"), 1);

  // A file grown past the bound by someone else: empty, with the reason, set aside at the first change.
  std::ofstream(dir / "grown.json") << "{\"k\":\"" << big << "\"}";
  auto grown = openFileDefaults(dir, "grown");
  EXPECT_TRUE(grown->dictionary().empty());
  ASSERT_TRUE(grown->unreadable());
  EXPECT_NE(grown->unreadable()->find("more than the 16777216 read back"), std::string::npos) << *grown->unreadable();
  EXPECT_FALSE(grown->set("k", 2));
  EXPECT_TRUE(fs::exists(dir / "grown.json.unreadable"));
  EXPECT_TRUE(grown->unreadable()) << "the run still started without the file's values";
  std::ofstream(dir / "notjson.json") << "{not json";
  EXPECT_EQ(openFileDefaults(dir, "notjson")->unreadable(), "the file is not a JSON object");
}

// A write the disk does not keep (its folder gone, as a full disk fails it) is logged once for
// the run of failures, and once when writes are kept again; the caller still gets its error.
TEST_F(StoresFolder, DefaultsThatCannotBeWrittenAreLoggedOncePerRunOfFailures) {
  std::vector<std::string> lines;
  auto d = reportingFailures(openFileDefaults(dir / "Preferences", "com.qorm.vorn"),
                             [&](const std::string& line) { lines.push_back(line); });
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->set("a", 1));
  EXPECT_TRUE(lines.empty());
  fs::remove_all(dir / "Preferences");
  std::ofstream(dir / "Preferences") << "a file where the folder was";
  const auto failed = d->set("b", 2);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(d->remove("a"));
  EXPECT_TRUE(d->set("c", 3));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "preferências · não gravei b: " + *failed);
  fs::remove(dir / "Preferences");
  EXPECT_FALSE(d->set("d", 4));
  EXPECT_FALSE(d->set("e", 5));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "preferências · gravadas de novo");
  EXPECT_EQ(d->integer("e"), 5);
}

TEST(MemoryDefaults, Basics) {
  auto d = makeMemoryDefaults({{"a", StoredValue(true)}});
  EXPECT_EQ(d->flag("a"), true);
  d->set("a", 0.0);
  EXPECT_FALSE(d->flag("a"));
  EXPECT_EQ(d->real("a"), 0.0);
  EXPECT_FALSE(d->boolReading("a"));
}

TEST_F(StoresFolder, KeyValueFolderStoresOneOwnerOnlyFilePerKey) {
  auto kv = openFolderKeyValueStore(dir);
  ASSERT_FALSE(kv->set("vorn.pair.ABC", StoredValue::bytes(R"({"port":4820})")));
  EXPECT_TRUE(fs::exists(dir / "vorn.pair.ABC.value"));
  EXPECT_EQ(mode(dir / "vorn.pair.ABC.value"), 0600u);
  // Keys that look like paths stay inside the folder.
  ASSERT_FALSE(kv->set("../../etc/x", "v"));
  ASSERT_FALSE(kv->set(".hidden", "v"));
  for (const auto& e : fs::directory_iterator(dir)) {
    const auto name = e.path().filename().string();
    EXPECT_NE(name.front(), '.') << name;
    EXPECT_EQ(name.find('/'), std::string::npos);
  }
  auto snapshot = kv->dictionary();
  EXPECT_EQ(snapshot.size(), 3u);
  EXPECT_TRUE(snapshot.contains("../../etc/x"));
  EXPECT_EQ(kv->data("vorn.pair.ABC"), (StoredValue::Bytes{'{', '"', 'p', 'o', 'r', 't', '"', ':', '4', '8', '2', '0', '}'}));
  EXPECT_FALSE(kv->text("vorn.pair.ABC"));  // bytes are not text

  EXPECT_TRUE(kv->set("", "v"));
  EXPECT_TRUE(kv->set(std::string(65, 'k'), "v"));
  EXPECT_TRUE(kv->set("big", StoredValue::bytes(std::string(KeyValueStore::maxTotalBytes, 'x'))));
  EXPECT_FALSE(kv->object("big"));
}

TEST_F(StoresFolder, KeyValueKeysRoundTripThroughFileNames) {
  auto kv = openFolderKeyValueStore(dir);
  const std::vector<std::string> keys{"vorn.pair.7F3A-11", "a%b", "%41", ".", "..", "a/../b", "ü", "sp ace", "A.value"};
  for (const auto& k : keys) ASSERT_FALSE(kv->set(k, k)) << k;
  auto snapshot = kv->dictionary();
  ASSERT_EQ(snapshot.size(), keys.size());
  for (const auto& k : keys) EXPECT_EQ(kv->text(k), k) << k;
  // Files dropped in by hand under a name that is not a key's own are ignored.
  std::ofstream(dir / "a%62.value") << R"({"text":"x"})";
  std::ofstream(dir / "stray.txt") << "x";
  std::ofstream(dir / "bad%zz.value") << R"({"text":"x"})";
  EXPECT_EQ(kv->dictionary().size(), keys.size());
}

TEST_F(StoresFolder, KeyValueChangesFromOthersAreNotified) {
  auto mine = openFolderKeyValueStore(dir);
  auto theirs = openFolderKeyValueStore(dir);
  std::vector<KeyValueChange> seen;
  mine->observe([&](const KeyValueChange& c) { seen.push_back(c); });

  ASSERT_FALSE(mine->set("vorn.pair.ME", StoredValue::bytes("{}")));
  EXPECT_TRUE(mine->synchronize());
  EXPECT_TRUE(seen.empty());  // own writes are not notices

  ASSERT_FALSE(theirs->set("vorn.device.P", StoredValue::bytes("{}")));
  ASSERT_FALSE(theirs->remove("vorn.pair.ME"));
  EXPECT_TRUE(mine->synchronize());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].keys, (std::vector<std::string>{"vorn.device.P", "vorn.pair.ME"}));
  EXPECT_TRUE(mine->synchronize());
  EXPECT_EQ(seen.size(), 1u);  // nothing new
}

// A folder whose listing fails part-way was not read: a synchronize reads as failed and tells of no
// removed keys, and a write that cannot weigh the other keys against the quota is refused.
TEST_F(StoresFolder, KeyValueFolderThatCannotBeListedWholeChangesNothing) {
  auto mine = openFolderKeyValueStore(dir);
  std::vector<KeyValueChange> seen;
  mine->observe([&](const KeyValueChange& c) { seen.push_back(c); });
  for (const char* key : {"vorn.a", "vorn.b", "vorn.c"}) ASSERT_FALSE(mine->set(key, StoredValue::bytes("{}")));
  for (int reads : {0, 3, 5}) {  // ".", "..", the three and the end
    SCOPED_TRACE(reads);
    corvane::test::failReaddirAfter(reads);
    EXPECT_FALSE(mine->synchronize());
    corvane::test::failReaddirAfter(reads);
    EXPECT_EQ(mine->set("vorn.d", StoredValue::bytes("{}")), "the key-value store cannot be read");
    corvane::test::failReaddirAfter(-1);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(mine->object("vorn.d"));
  }
  EXPECT_TRUE(mine->synchronize());
  EXPECT_TRUE(seen.empty()) << "nothing changed";
  EXPECT_EQ(mine->dictionary().size(), 3u);
}

TEST(MemoryKeyValueStore, SharingStoresSeeEachOther) {
  auto a = makeMemoryKeyValueStore();
  auto b = makeMemoryKeyValueStoreSharing(a);
  ASSERT_TRUE(b);
  int notices = 0;
  uint64_t id = b->observe([&](const KeyValueChange& c) {
    ++notices;
    EXPECT_EQ(c.keys, std::vector<std::string>{"k"});
  });
  a->set("k", 1);
  EXPECT_EQ(b->object("k"), StoredValue(1));
  b->synchronize();
  EXPECT_EQ(notices, 1);
  b->stopObserving(id);
  a->set("k", 2);
  b->synchronize();
  EXPECT_EQ(notices, 1);
}
