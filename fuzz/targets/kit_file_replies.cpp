// The device's readers of the Mac's file answers: a folder page, an item's
// details, an upload part's answer and a fetched file part. No JSON object
// may crash them, and what they accept must hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Assistant/AgentRecords.h"
#include "TethraKit/Files/FindChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = corvane::jr::parseObject(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  using namespace tethra;
  auto read = FindPage::reply(*parsed);
  if (auto* page = std::get_if<FindPage>(&read); page && page->path.empty() && !parsed->contains("path")) std::abort();
  auto item = FindItem::infoReply(*parsed);
  if (auto* error = std::get_if<FindError>(&item); error && error->text().empty()) std::abort();
  (void)FilePutReply::fromJson(*parsed);
  (void)FindOperation::result(*parsed);
  (void)FileClipboard::copyResult(*parsed);
  (void)FindChannel::thumbnailReply(*parsed);
  auto file = AgentFile::reply(*parsed);
  if (auto* part = std::get_if<AgentFile>(&file)) {
    if (AgentFile::key(*parsed) != AgentFile::key(part->id, part->offset)) std::abort();
  }
  ShelfReplies shelves;
  (void)shelves.resolve(*parsed);
  return 0;
}
