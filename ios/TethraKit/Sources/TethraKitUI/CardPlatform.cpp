// The cards' reach on this desktop: the toolkit's clipboard, opening files
// with the desktop's applications, a "Save a copy…" file dialog and the
// kit's clip player.
#include <boost/asio/post.hpp>

#include <QDesktopServices>
#include <QFileDialog>
#include <QStandardPaths>
#include <QUrl>

#include "TethraKit/BuildSettings.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKitUI/AgentCardView.h"
#include "TethraKitUI/ClipPlayer.h"
#include "TethraKitUI/QtPasteboard.h"
#include "platform/sim/SimAudio.h"

namespace tethra::ui {

namespace {
class SaveCopyDialog : public ShareSink {
 public:
  std::optional<std::string> chooseDestination(const std::string& suggestedName) override {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString chosen = QFileDialog::getSaveFileName(nullptr, QString::fromStdString(std::string(title)),
                                                        folder + "/" + QString::fromStdString(suggestedName));
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
  }
};
}  // namespace

CardContext CardContext::completed() const {
  CardContext c = *this;
  if (!c.main && c.client) c.main = c.client->mainContext().get_executor();
  if (!c.gui) c.gui = c.main;
  if (!c.pasteboard) c.pasteboard = makeQtPasteboard();
  if (!c.opener)
    c.opener = std::make_shared<FileOpener>(
        [](const std::string& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))); });
  if (!c.share) c.share = std::make_shared<SaveCopyDialog>();
  if (!c.defaults) c.defaults = KitDefaults::standard();
  if (c.privacyPolicyURL.empty()) c.privacyPolicyURL = std::string(BuildSettings::privacyPolicyURL);
  if (!c.openURL)
    c.openURL = [](std::string_view url) {
      QDesktopServices::openUrl(QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()))));
    };
  if (!c.audioEngine && c.client) {
    static std::weak_ptr<platform::sim::SimAudio> shared;
    auto audio = shared.lock();
    if (!audio) shared = audio = platform::sim::SimAudio::make(c.client->mainContext());
    c.audioEngine = audio->makeEngine();
  }
  if (!c.audio) c.audio = clipPlayerOpener(c.audioEngine, c.gui);
  return c;
}

void CardContext::withClient(std::function<void(MirrorClient&)> job) const {
  if (!client || !main) return;
  boost::asio::post(main, [weak = std::weak_ptr<MirrorClient>(client), job = std::move(job)] {
    if (auto c = weak.lock()) job(*c);
  });
}

}  // namespace tethra::ui
