#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/KeychainPurge.h"
#include "platform/SecretStore.h"
#include "Support/FailingReaddir.h"

namespace fs = std::filesystem;
using platform::SecretStore;

namespace {

class TempFolder {
 public:
  TempFolder() {
    path_ = fs::temp_directory_path() / ("vorn-secrets-" + corvane::Hex::encode(corvane::Crypto::randomBytes(6)));
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// The same behaviour from both stores.
void exerciseStore(SecretStore& store) {
  std::string out;
  EXPECT_EQ(store.read("svc", "login", out), SecretStore::itemNotFound);
  EXPECT_FALSE(store.contains("svc", "login"));
  EXPECT_EQ(store.remove("svc", "login"), SecretStore::itemNotFound);

  EXPECT_EQ(store.write("svc", "login", "hunter2"), SecretStore::success);
  EXPECT_EQ(store.write("svc", "other", std::string("with\0nul", 8)), SecretStore::success);
  EXPECT_EQ(store.write("svc2", "login", "elsewhere"), SecretStore::success);
  EXPECT_TRUE(store.contains("svc", "login"));
  EXPECT_EQ(store.secret("svc", "login"), "hunter2");
  EXPECT_EQ(store.secret("svc", "other"), std::string("with\0nul", 8));
  EXPECT_EQ(store.secret("svc2", "login"), "elsewhere");
  EXPECT_EQ(store.accounts("svc"), (std::vector<std::string>{"login", "other"}));
  EXPECT_TRUE(store.accounts("nothing").empty());

  EXPECT_EQ(store.write("svc", "login", "replaced"), SecretStore::success);
  EXPECT_EQ(store.secret("svc", "login"), "replaced");
  EXPECT_EQ(store.remove("svc", "login"), SecretStore::success);
  EXPECT_FALSE(store.contains("svc", "login"));
  EXPECT_EQ(store.accounts("svc"), (std::vector<std::string>{"other"}));
  EXPECT_EQ(store.secret("svc2", "login"), "elsewhere");
}

}  // namespace

TEST(SecretStore, MemoryStore) {
  platform::MemorySecretStore store;
  exerciseStore(store);
}

TEST(SecretStore, FileStoreBehaviourAndPermissions) {
  TempFolder tmp;
  auto store = platform::openFileSecretStore(tmp.path());
  exerciseStore(*store);
  EXPECT_EQ(modeOf(tmp.path()), 0700u);
  for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
    if (entry.is_directory()) EXPECT_EQ(modeOf(entry.path()), 0700u) << entry.path();
    else EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
  }
  // A second store on the same folder sees the same items (another process, a restart).
  auto again = platform::openFileSecretStore(tmp.path());
  EXPECT_EQ(again->secret("svc2", "login"), "elsewhere");
}

TEST(SecretStore, FileStoreNamesCannotEscape) {
  TempFolder tmp;
  fs::path inside = tmp.path() / "store";
  auto store = platform::openFileSecretStore(inside);
  const std::string hostile[] = {"../../escape", "/etc/passwd", "..", ".", "", "a/b", std::string(5000, 'x'), "\n\0x"};
  for (const auto& service : hostile)
    for (const auto& account : hostile) {
      ASSERT_EQ(store->write(service, account, "s"), SecretStore::success);
      EXPECT_EQ(store->secret(service, account), "s");
    }
  // Everything stayed inside the store's folder.
  for (const auto& entry : fs::directory_iterator(tmp.path())) EXPECT_EQ(entry.path(), inside);
  EXPECT_EQ(store->accounts("../../escape").size(), std::size(hostile));
  // A loosened folder is tightened again by the next write.
  fs::permissions(inside, fs::perms::all);
  ASSERT_EQ(store->write("svc", "acct", "x"), SecretStore::success);
  EXPECT_EQ(modeOf(inside), 0700u);
}

TEST(SecretStore, FileStoreRefusesDamagedItems) {
  TempFolder tmp;
  auto store = platform::openFileSecretStore(tmp.path());
  ASSERT_EQ(store->write("svc", "acct", "secret"), SecretStore::success);
  fs::path file;
  for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
    if (entry.is_regular_file()) file = entry.path();
  ASSERT_FALSE(file.empty());
  std::ofstream(file, std::ios::trunc) << "{not json";
  std::string out;
  EXPECT_EQ(store->read("svc", "acct", out), SecretStore::ioError);
  EXPECT_TRUE(store->contains("svc", "acct"));
  EXPECT_TRUE(store->accounts("svc").empty());
  EXPECT_EQ(store->remove("svc", "acct"), SecretStore::success);
}

// A service whose folder fails to list part-way (a home on a disk that stops answering) lists no
// account, as the memory store answers a failed search, and the items stay.
TEST(SecretStore, FileStoreListsNoAccountWhenItsFolderCannotBeListedWhole) {
  TempFolder tmp;
  auto store = platform::openFileSecretStore(tmp.path());
  for (const char* account : {"a", "b", "c"}) ASSERT_EQ(store->write("svc", account, "s"), SecretStore::success);
  for (int reads : {0, 2, 3, 4}) {  // the listing also reads "." and ".."
    std::vector<std::string> accounts{"unset"};
    corvane::test::failReaddirAfter(reads);
    EXPECT_NO_THROW(accounts = store->accounts("svc")) << reads;
    corvane::test::failReaddirAfter(-1);
    EXPECT_TRUE(accounts.empty()) << reads;
  }
  EXPECT_EQ(store->accounts("svc"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(SecretStore, PurgeOverInjectedFailures) {
  using Op = platform::MemorySecretStore::Op;
  platform::MemorySecretStore store;
  auto purge = [&] {
    return corvane::KeychainPurge::run([&] { return store.contains("svc", "login"); },
                                       [&] { return store.remove("svc", "login"); });
  };
  EXPECT_EQ(purge(), std::nullopt);
  EXPECT_EQ(store.calls(Op::remove), 0);

  store.write("svc", "login", "old");
  EXPECT_EQ(purge(), std::nullopt);
  EXPECT_FALSE(store.contains("svc", "login"));

  store.write("svc", "login", "old");
  store.failNext(Op::remove, -25244);  // errSecInvalidOwnerEdit
  EXPECT_EQ(purge(), -25244);
  EXPECT_TRUE(store.contains("svc", "login"));

  int before = store.calls(Op::remove);
  store.keepItemsOnRemove(true);
  EXPECT_EQ(purge(), SecretStore::success);  // still there after every deletion
  EXPECT_EQ(store.calls(Op::remove) - before, corvane::KeychainPurge::attempts);
  store.keepItemsOnRemove(false);

  store.failNext(Op::remove, SecretStore::ioError, 1);
  EXPECT_EQ(purge(), SecretStore::ioError);
  EXPECT_EQ(purge(), std::nullopt);

  store.failNext(Op::write, SecretStore::ioError);
  EXPECT_EQ(store.write("svc", "login", "new"), SecretStore::ioError);
  EXPECT_FALSE(store.contains("svc", "login"));
  store.failNext(Op::read, SecretStore::ioError);
  store.write("svc", "login", "new");
  EXPECT_FALSE(store.secret("svc", "login"));
  EXPECT_EQ(store.secret("svc", "login"), "new");
}
