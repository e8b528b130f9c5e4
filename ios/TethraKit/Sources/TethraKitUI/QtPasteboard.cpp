#include "TethraKitUI/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tethra::ui {

namespace {

class QtPasteboard : public platform::Pasteboard {
 public:
  int64_t changeCount() override { return count_; }
  int64_t clearContents() override {
    QGuiApplication::clipboard()->clear();
    return ++count_;
  }
  bool writeItems(const std::vector<platform::PasteboardItem>& items) override {
    for (const auto& item : items)
      if (auto it = item.data.find(platform::kPasteboardTypeString); it != item.data.end()) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(it->second));
        ++count_;
        return true;
      }
    return false;
  }
  std::vector<platform::PasteboardItem> items() override {
    auto text = string(platform::kPasteboardTypeString);
    if (!text) return {};
    return {platform::PasteboardItem{{{platform::kPasteboardTypeString, *text}}}};
  }
  std::optional<std::string> string(const std::string& type) override {
    if (type != platform::kPasteboardTypeString) return std::nullopt;
    const auto text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
  }

 private:
  int64_t count_ = 0;
};

}  // namespace

std::shared_ptr<platform::Pasteboard> makeQtPasteboard() { return std::make_shared<QtPasteboard>(); }

}  // namespace tethra::ui
