#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Transfers/FilePanelWire.h"
#include "CorvaneCore/Transfers/FileUploads.h"
#include "CorvaneCore/Transfers/FolderWire.h"
#include "../JsonTestObjects.h"

using namespace corvane;

namespace {
using test::obj;
std::string pathsJson(int n, const std::string& path) {
  boost::json::array a;
  for (int i = 0; i < n; ++i) a.emplace_back(path);
  return boost::json::serialize(a);
}
}  // namespace

TEST(FolderRequest, KeysAndCleanUp) {
  auto r = FolderRequest::decode(obj(R"({"path":"~","page":2.5,"sort":"kind","ascending":true})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->page, 0);
  EXPECT_EQ(r->sort->value, FolderSort::kind);
  EXPECT_EQ(r->ascending, true);
  EXPECT_TRUE(r->watches);
  EXPECT_FALSE(FolderRequest::decode(obj(R"({"path":""})")));
  EXPECT_FALSE(FolderRequest::decode(obj(R"({"page":1})")));
  // The filter keeps its first 256 characters, counted as characters.
  EXPECT_EQ(FolderRequest::cleanFilter(std::string(300, 'a'))->size(), 256u);
  std::string emoji;
  for (int i = 0; i < 256; ++i) emoji += "\xF0\x9F\x98\x80";
  EXPECT_EQ(FolderRequest::cleanFilter(emoji), emoji);
  EXPECT_EQ(FolderRequest::cleanFilter(std::string_view("\n  x y \t")), "x y");
  EXPECT_FALSE(FolderRequest::cleanFilter(std::string_view("   ")));
  EXPECT_EQ(r->with(-4).page, 0);
  EXPECT_EQ(r->with(7).page, 7);
}

TEST(FileOperation, PathsRuleAndCases) {
  EXPECT_TRUE(FileOperation::decode(obj(R"({"op":"trash","paths":)" + pathsJson(500, "/a") + "}")));
  EXPECT_FALSE(FileOperation::decode(obj(R"({"op":"trash","paths":)" + pathsJson(501, "/a") + "}")));
  EXPECT_FALSE(FileOperation::decode(obj(R"({"op":"trash","paths":[]})")));
  auto rename = FileOperation::decode(obj(R"({"op":"rename","path":"/a","name":""})"));
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->label(), "rename");
  EXPECT_FALSE(FileOperation::decode(obj(R"({"op":"rename","path":"/a"})")));
  EXPECT_FALSE(FileOperation::decode(obj(R"({"op":"paste","in":""})")));
  EXPECT_FALSE(FileOperation::decode(obj(R"({"op":"Rename","path":"/a","name":"b"})")));
  EXPECT_FALSE(FileOperation::decode(obj(R"({"path":"/a"})")));
}

TEST(FolderWire, Thumbnails) {
  boost::json::array a;
  for (int i = 0; i < 60; ++i) a.emplace_back(i % 3 == 0 ? "" : "/p" + std::to_string(i));
  auto paths = FolderWire::thumbnailPaths(obj(R"({"paths":)" + boost::json::serialize(a) + "}"));
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->size(), 40u);
  EXPECT_EQ(paths->front(), "/p1");
  struct Case {
    const char* side;
    std::optional<int64_t> want;
  } cases[] = {{"1000", 256}, {"10", 64}, {"128.9", 128}, {"true", std::nullopt}, {"\"100\"", std::nullopt}, {"-5", 64}};
  for (const auto& c : cases) EXPECT_EQ(FolderWire::thumbnailSide(obj(std::string(R"({"side":)") + c.side + "}")), c.want) << c.side;
}

TEST(FilePutPart, Rules) {
  auto part = [](const std::string& size, const std::string& data) {
    return FilePutPart::decode(obj(R"({"id":"u","folder":"/t","name":"n","size":)" + size + R"(,"offset":0,"data":")" + data + "\"}"));
  };
  EXPECT_TRUE(part("0", ""));
  EXPECT_FALSE(part("3", ""));
  EXPECT_FALSE(part("-1", "AQID"));
  EXPECT_FALSE(part("3", "AQID\\n"));
  EXPECT_EQ(part("3", "AQID")->data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(FilePutPart::decode(obj(R"({"id":"u","folder":"","name":"n","size":0,"offset":0,"data":""})")));
  EXPECT_EQ(FileTransfer::largestFile, 12'579'840);
}

TEST(FilePanelAction, PathsAndNames) {
  EXPECT_TRUE(FilePanelAction::decode(obj(R"({"action":"choose","paths":)" + pathsJson(500, "/a") + "}")));
  EXPECT_FALSE(FilePanelAction::decode(obj(R"({"action":"choose","paths":)" + pathsJson(501, "/a") + "}")));
  EXPECT_TRUE(FilePanelAction::isPanelPath("/" + std::string(1023, 'a')));
  EXPECT_FALSE(FilePanelAction::isPanelPath("/" + std::string(1024, 'a')));
  EXPECT_FALSE(FilePanelAction::isPanelPath("/a\tb"));
  EXPECT_FALSE(FilePanelAction::isPanelPath("/a\x7f"));
  EXPECT_FALSE(FilePanelAction::isPanelPath("a/b"));
  EXPECT_TRUE(FilePanelAction::isPlainName(std::string(255, 'n')));
  EXPECT_FALSE(FilePanelAction::isPlainName(std::string(256, 'n')));
  EXPECT_FALSE(FilePanelAction::isPlainName(" . "));
  EXPECT_FALSE(FilePanelAction::isPlainName(".."));
  EXPECT_FALSE(FilePanelAction::isPlainName("a/b"));
  EXPECT_TRUE(FilePanelAction::isPlainName(" a"));
  auto save = FilePanelAction::decode(obj(R"({"action":"save","directory":"/a","name":"b","replace":true})"));
  ASSERT_TRUE(save);
  EXPECT_TRUE(std::get<FilePanelAction::Save>(save->value).replace);
  EXPECT_EQ(save->logName(), "salvar");
  EXPECT_FALSE(FilePanelAction::decode(obj(R"({"action":"Choose","paths":["/a"]})")));
}

// Which answers decode, and into which action: one bad key fails the whole answer.
TEST(FilePanelAction, DecodesEachActionAndRefusesABadKey) {
  struct Case {
    const char* json;
    std::optional<std::string_view> action;  // none: does not decode
  };
  const Case cases[] = {
      {R"({"action":"choose","paths":["/a","/b c"]})", "choose"},
      {R"({"action":"choose","paths":[]})", std::nullopt},
      {R"({"action":"choose","paths":["/a",7]})", std::nullopt},
      {R"({"action":"choose","paths":"/a"})", std::nullopt},
      {R"({"action":"choose","paths":["/a","b"]})", std::nullopt},
      {R"({"action":"choose","paths":["/a\nb"]})", std::nullopt},
      {R"({"action":"choose"})", std::nullopt},
      {R"({"action":"save","directory":"/a","name":"b"})", "save"},
      {R"({"action":"save","directory":"a","name":"b"})", std::nullopt},
      {R"({"action":"save","name":"b"})", std::nullopt},
      {R"({"action":"save","directory":"/a","name":5})", std::nullopt},
      {R"({"action":"save","directory":"/a","name":" . "})", std::nullopt},
      {R"({"action":"discard"})", "discard"},
      {R"({"action":"cancel","paths":[1]})", "cancel"},
      {R"({"action":"video"})", "video"},
      {R"({"action":"close"})", std::nullopt},
      {R"({"action":1})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto action = FilePanelAction::decode(obj(c.json));
    ASSERT_EQ(action.has_value(), c.action.has_value());
    if (action) EXPECT_EQ(action->name(), *c.action);
  }
  // "replace" is true only as a boolean; a path of 1,024 bytes in all passes, 1,025 does not.
  for (const auto* replace : {R"("yes")", "1", "null"}) {
    const auto save = FilePanelAction::decode(
        obj(std::string(R"({"action":"save","directory":"/a","name":"b","replace":)") + replace + "}"));
    ASSERT_TRUE(save) << replace;
    EXPECT_FALSE(std::get<FilePanelAction::Save>(save->value).replace) << replace;
  }
  EXPECT_TRUE(FilePanelAction::decode(obj(R"({"action":"choose","paths":)" + pathsJson(1, "/" + std::string(1023, 'a')) + "}")));
  EXPECT_FALSE(FilePanelAction::decode(obj(R"({"action":"choose","paths":)" + pathsJson(1, "/" + std::string(1024, 'a')) + "}")));
}
