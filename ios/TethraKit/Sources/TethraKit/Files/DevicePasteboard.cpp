#include "TethraKit/Files/DevicePasteboard.h"

#include "platform/DevicePasteboards.h"
#include "platform/UniformTypes.h"

namespace tethra {

namespace {
std::shared_ptr<DevicePasteboard>& generalBoard() {
  static std::shared_ptr<DevicePasteboard> board = std::make_shared<DevicePasteboard>(platform::makeMemoryPasteboard());
  return board;
}
}  // namespace

DevicePasteboard::DevicePasteboard(std::shared_ptr<platform::Pasteboard> board) : board_(std::move(board)) {}

const std::shared_ptr<DevicePasteboard>& DevicePasteboard::general() { return generalBoard(); }

void DevicePasteboard::useGeneral(std::shared_ptr<platform::Pasteboard> board) {
  generalBoard() = std::make_shared<DevicePasteboard>(std::move(board));
}

int64_t DevicePasteboard::changeCount() const { return board_->changeCount(); }

bool DevicePasteboard::hasText() const { return board_->string(platform::kPasteboardTypeString).has_value(); }

bool DevicePasteboard::hasImages() const {
  for (const auto& type : board_->types())
    if (platform::UniformTypes::conforms(type, "public.image")) return true;
  return false;
}

std::optional<std::string> DevicePasteboard::load() {
  knownText_ = board_->string(platform::kPasteboardTypeString);
  knownChangeCount_ = board_->changeCount();
  return knownText_;
}

std::optional<std::pair<std::vector<uint8_t>, std::string>> DevicePasteboard::loadImage() const {
  for (const auto& type : board_->types()) {
    if (!platform::UniformTypes::conforms(type, "public.image")) continue;
    auto bytes = board_->string(type);
    if (!bytes) return std::nullopt;
    return std::make_pair(std::vector<uint8_t>(bytes->begin(), bytes->end()), type);
  }
  return std::nullopt;
}

DevicePasteboard::Reading DevicePasteboard::readForPaste() {
  if (auto text = load()) return Reading{Reading::Kind::text, std::move(*text), {}, {}};
  if (auto image = loadImage()) return Reading{Reading::Kind::image, {}, std::move(image->first), std::move(image->second)};
  return Reading{};
}

std::optional<std::string> DevicePasteboard::cachedText() const {
  if (board_->changeCount() != knownChangeCount_) return std::nullopt;
  return knownText_;
}

int64_t DevicePasteboard::put(const std::string& text) {
  const auto now = board_->changeCount();
  if (now == knownChangeCount_ && knownText_ == text) return now;
  board_->clearContents();
  board_->writeItems({platform::PasteboardItem{{{platform::kPasteboardTypeString, text}}}});
  knownChangeCount_ = board_->changeCount();
  knownText_ = text;
  return knownChangeCount_;
}

int64_t DevicePasteboard::putImage(const std::vector<uint8_t>& bytes, const std::string& uti,
                                   const std::optional<std::string>& text) {
  board_->clearContents();
  platform::PasteboardItem item;
  item.data.emplace(uti, std::string(bytes.begin(), bytes.end()));
  if (text) item.data.emplace(platform::kPasteboardTypeString, *text);
  board_->writeItems({std::move(item)});
  knownChangeCount_ = board_->changeCount();
  knownText_ = text;
  return knownChangeCount_;
}

}  // namespace tethra
