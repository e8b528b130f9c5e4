#pragma once
// The result cards of files and pictures: the file card with "Open" (the
// fetched file in its sheet) and the save control ("Save" fetches, then
// offers "Save a copy…"), the sheet of one fetched file, the picture card
// with its framed preview and the full-size picture sheet, which fetches the
// file and decodes it off the GUI thread. Fetching happens only on a tap.
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TethraKit/Cards/AgentFileFetch.h"
#include "TethraKit/Tabs/ImageCodec.h"
#include "TethraKitUI/AgentCardView.h"

class QBoxLayout;
class QLabel;
class QScrollArea;

namespace tethra::ui {

// The client's fetch of a card's local copy: run on the client's strand,
// resumed on the cards' thread.
AgentFileFetch::LocalFile cardLocalFile(const CardContext& context);

// Runs the fetch's load on the cards' thread (the client's part on its
// strand); `done` gets its path (nothing when another load runs or it
// failed) on the cards' thread.
void loadCardFile(const CardContext& context, const std::shared_ptr<AgentFileFetch>& fetch, const AgentCard& card,
                  std::function<void(std::optional<std::string>)> done);

// A white spinner while a fetch runs.
class CardSpinner : public QWidget {
 public:
  explicit CardSpinner(std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {20, 20}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  double angle_ = 0;
};

// Calls `changed` after each change of the fetch's phase (on the cards' thread, where it loads).
corvane::ObservationRegistrar::Observation watchPhase(const std::shared_ptr<AgentFileFetch>& fetch,
                                                      std::function<void()> changed);

class AgentSaveButton;

// A sheet's top bar: "Done" (closes it), its title and "Save a copy…"; on
// black with white text when `dark`. Added to the top of `column`.
struct SheetBar {
  QAbstractButton* done;
  QAbstractButton* share;
};
SheetBar addSheetBar(QDialog& sheet, QBoxLayout* column, const std::string& title, bool dark);

// The row under a file-backed card's header: its first action, the save
// control on the card's fetch and the spinner; then the error line.
struct CardActions {
  AgentSaveButton* save;
  CardSpinner* spinner;
  AgentCardError* error;
};
CardActions addCardActions(AgentCardSurface& card, AgentCardButton* first, const AgentCard& shown,
                           const CardContext& context, const std::shared_ptr<AgentFileFetch>& fetch);

// The save control: "Save" (down arrow) fetches; once the file is here it is
// "Save" (up arrow), which offers "Save a copy…".
class AgentSaveButton : public AgentCardButton {
 public:
  AgentSaveButton(AgentCard card, CardContext context, std::shared_ptr<AgentFileFetch> fetch, QWidget* parent = nullptr);
  bool isShareControl() const { return systemImage() == "square.and.arrow.up"; }
  // A failed "Save a copy…" says why here.
  std::function<void(std::string)> onShareFailure;

 private:
  void refresh();
  void pressed();
  AgentCard card_;
  CardContext context_;
  std::shared_ptr<AgentFileFetch> fetch_;
  corvane::ObservationRegistrar::Observation watch_;
};

// The sheet of one fetched file: its name as the title, a link of the same
// name that opens it with the desktop's application, "Done" and "Save a copy…".
class AgentQuickLookSheet : public QDialog {
 public:
  AgentQuickLookSheet(std::string path, CardContext context, QWidget* parent = nullptr);
  QAbstractButton* link() const { return link_; }
  QAbstractButton* doneButton() const { return done_; }
  QAbstractButton* shareButton() const { return share_; }
  // What opening the file said, if it failed.
  std::optional<std::string> problem() const;

 private:
  tethra::AgentQuickLookSheet model_;
  CardContext context_;
  QAbstractButton* link_ = nullptr;
  QAbstractButton* done_ = nullptr;
  QAbstractButton* share_ = nullptr;
  QLabel* problem_ = nullptr;
};

class AgentFileCard : public AgentCardSurface {
 public:
  AgentFileCard(AgentCard card, CardContext context, QWidget* parent = nullptr);
  AgentCardButton* openButton() const { return open_; }
  AgentSaveButton* saveButton() const { return save_; }
  CardSpinner* spinner() const { return spinner_; }
  AgentCardError* errorLine() const { return error_; }
  AgentQuickLookSheet* previewing() const { return previewing_; }
  const std::shared_ptr<AgentFileFetch>& fetch() const { return fetch_; }

 private:
  void open();
  void refresh();
  AgentCard card_;
  CardContext context_;
  std::shared_ptr<AgentFileFetch> fetch_ = AgentFileFetch::make();
  AgentCardButton* open_;
  AgentSaveButton* save_;
  CardSpinner* spinner_;
  AgentCardError* error_;
  QPointer<AgentQuickLookSheet> previewing_;
  std::string shareFailure_;
  corvane::ObservationRegistrar::Observation watch_;
};

// The full picture: fetched, decoded off the GUI thread, the longer side at
// most 4096 pixels and turned upright; the preview stands in until then.
class AgentFullImageSheet : public QDialog {
 public:
  AgentFullImageSheet(AgentCard card, CardContext context, QWidget* parent = nullptr);
  const std::shared_ptr<AgentFileFetch>& fetch() const { return fetch_; }
  // What the sheet shows: the full picture once decoded, else the preview.
  const KitImage& shown() const { return shown_; }
  bool showsFull() const { return full_ != nullptr; }
  QAbstractButton* shareButton() const { return share_; }
  AgentCardError* errorLine() const { return error_; }

 protected:
  void showEvent(QShowEvent*) override;
  // Keeps the spinner over the middle of the picture and the error line over its bottom edge
  // as the sheet's layout moves it.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  static constexpr int overlayInset = 16;
  void placeOverlays();
  void load();
  void refresh();
  void setPicture(KitImage image);
  AgentCard card_;
  CardContext context_;
  std::shared_ptr<AgentFileFetch> fetch_ = AgentFileFetch::make();
  KitImage full_;
  KitImage shown_;
  QLabel* picture_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  CardSpinner* spinner_ = nullptr;
  AgentCardError* error_ = nullptr;
  QAbstractButton* share_ = nullptr;
  bool started_ = false;
  corvane::ObservationRegistrar::Observation watch_;
};

// The picture card: the framed preview (at most 320 points wide, corners of
// 14, a hairline rim), or the header on the card surface when the preview is
// missing or broken; "Photo" under a photo. A tap opens the full picture.
class AgentImageCard : public QWidget {
 public:
  static constexpr int maxWidth = 320;
  AgentImageCard(AgentCard card, CardContext context, QWidget* parent = nullptr);
  QAbstractButton* pictureButton() const { return button_; }
  bool showsPreview() const { return preview_ != nullptr; }
  AgentFullImageSheet* viewing() const { return viewing_; }
  // The preview's image, decoded once per distinct bytes.
  static KitImage previewImage(const AgentCard& card);

 private:
  void open();
  AgentCard card_;
  CardContext context_;
  KitImage preview_;
  QAbstractButton* button_ = nullptr;
  QPointer<AgentFullImageSheet> viewing_;
};

}  // namespace tethra::ui
