#pragma once
// The assistant's result cards drawn: the shared chrome every card is built
// from (the glass card surface, the header with symbol, name and size, the
// capsule card button, the red error line and the copy button) and the card
// view that picks a card's view by kind, shows its caption, stands in for a
// card that is gone, and guards a structured answer's suggestions with the
// outside-provider consent. White content on a rounded glass plate.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneCore/Observed.h"
#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Assistant/AgentLine.h"
#include "TethraKit/Cards/AgentAudioPlayback.h"
#include "TethraKit/Cards/AgentCardRules.h"
#include "TethraKit/Cards/AgentCopy.h"
#include "TethraKit/Cards/FileOpener.h"
#include "TethraKitUI/KitStyle.h"

class QLabel;
class QVBoxLayout;
class QDialog;

namespace platform {
class AudioEngine;
class Pasteboard;
class UserDefaults;
}  // namespace platform

namespace tethra {
class MirrorClient;
}

namespace tethra::ui {

class ConsentDialog;

// What the cards reach beyond themselves; one per conversation view. The
// client belongs to its main strand, which may run on a thread of its own:
// the cards never read it, they ask there and get the answer back on `gui`.
struct CardContext {
  std::shared_ptr<MirrorClient> client;
  // The client's main strand: every call into the client runs there.
  boost::asio::any_io_executor main;
  // The cards' own thread (the GUI thread): their fetches, copies and players
  // run and resume there. `main` when none: the client and the views share a thread.
  boost::asio::any_io_executor gui;
  std::shared_ptr<corvane::QtDisplayLink> link;
  std::shared_ptr<platform::Pasteboard> pasteboard;  // the QClipboard's when none
  std::shared_ptr<FileOpener> opener;                // QDesktopServices' when none
  std::shared_ptr<ShareSink> share;                  // a "Save a copy…" file dialog when none
  // Where clips sound: the stand-in Mac's audio player when none (no Linux audio binding yet).
  std::shared_ptr<platform::AudioEngine> audioEngine;
  AudioPlayerOpener audio;                           // the kit's clip player into `audioEngine` when empty
  std::shared_ptr<platform::UserDefaults> defaults;  // the kit's standard defaults when none
  std::string privacyPolicyURL;                      // the build's address when empty
  std::function<void(std::string_view)> openURL;
  // Shows a sheet (a dialog the card owns); shown as a window when empty.
  std::function<void(QDialog*)> present;

  // The context with every empty member given its standard value.
  CardContext completed() const;
  // `gui`, else `main`.
  const boost::asio::any_io_executor& views() const { return gui ? gui : main; }
  // Runs `job` on the client's strand with the client, while it is there.
  void withClient(std::function<void(MirrorClient&)> job) const;
};

// ---- the chrome ----

// The card surface: 14 points of padding, the card's full width, glass in a
// rounded rectangle of radius 18 tinted white at 12 %.
class AgentCardSurface : public QWidget {
 public:
  static QColor tint() { return withOpacity(Qt::white, 0.12); }
  static constexpr double radius = 18;
  static constexpr int padding = 14;
  explicit AgentCardSurface(QWidget* parent = nullptr);
  QVBoxLayout* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QVBoxLayout* content_;
};

// The row that opens a card: its symbol in a 36-point column, its display
// name (subheadline, semibold, at most two lines) and under it the subtitle.
class AgentCardHeader : public QWidget {
 public:
  AgentCardHeader(const AgentCard& card, std::optional<std::string> subtitle = std::nullopt, QWidget* parent = nullptr);
  // The given subtitle even when empty, else the card's size, else none.
  static std::optional<std::string> subtitleFor(const AgentCard& card, const std::optional<std::string>& subtitle);
  void setSubtitle(std::optional<std::string> subtitle);
  const std::optional<std::string>& shownSubtitle() const { return shown_; }
  QString name() const { return name_; }
  // The name as drawn: at most two lines at the given width.
  QStringList nameLines(int width) const;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  AgentCard card_;
  std::optional<std::string> given_;
  std::optional<std::string> shown_;
  QString name_;
};

// The card button look: subheadline semibold, white, 14 by 8 points of
// padding, interactive glass in a capsule tinted with the owner's tint.
// The type and padding of a card button's label; the result cards take the defaults.
struct AgentCardButtonLook {
  TextStyle style = TextStyle::subheadline;
  double padX = 14;
  double padY = 8;
};

struct AgentCardButtonLabel {
  using Look = AgentCardButtonLook;
  static QSize size(const QString& title, const std::string& symbol, const AgentCardButtonLook& look = {});
  static void paint(QPainter& p, const QRectF& box, const QString& title, const std::string& symbol, bool down,
                    bool hovered, const AgentCardButtonLook& look = {});
};

class AgentCardButton : public QAbstractButton {
 public:
  AgentCardButton(std::string title, std::string systemImage, std::function<void()> action, QWidget* parent = nullptr);
  void setLabel(std::string title, std::string systemImage);
  // Another type and padding for the same capsule (the live card's "Take control").
  void setLook(AgentCardButtonLabel::Look look);
  const AgentCardButtonLabel::Look& look() const { return look_; }
  const std::string& systemImage() const { return symbol_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  std::string symbol_;
  bool hovered_ = false;
  AgentCardButtonLabel::Look look_;
};

// The error line: nothing without a message; a red warning triangle and the
// message in the footnote size.
class AgentCardError : public QWidget {
 public:
  explicit AgentCardError(std::optional<std::string> message = std::nullopt, QWidget* parent = nullptr);
  void setMessage(std::optional<std::string> message);
  const std::optional<std::string>& message() const { return message_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  static QColor red();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::optional<std::string> message_;
};

// "Copy" until tapped, then "Copied" until 1.5 s after the first tap.
class AgentCopyButton : public AgentCardButton {
 public:
  AgentCopyButton(std::string text, const CardContext& context, QWidget* parent = nullptr);
  const AgentCopyButtonModel& model() const { return *model_; }

 private:
  std::shared_ptr<AgentCopyButtonModel> model_;
  corvane::ObservationRegistrar::Observation watch_;
};

// ---- the card view ----

// What a card line shows when its card is gone: the stacked-rectangles symbol
// and the line's text, or the words for a card that is no longer available;
// footnote, white at 60 %.
class AgentMissingCard : public QWidget {
 public:
  explicit AgentMissingCard(const AgentLine& line, QWidget* parent = nullptr);
  QString text() const;
  std::string_view symbol() const { return AgentCardRules::missingSymbol; }

 private:
  QLabel* label_;
};

// The card of a kind drawn from its record alone (text, code, mail, music,
// toggles): the live card view when `isLive` and the context has a client,
// else the record as it stood at `at`. None for the other kinds.
QWidget* recordCardView(const AgentCard& card, const CardContext& context, bool isLive,
                        corvane::HostClock::WallTime at, QWidget* parent);

class AgentCardView : public QWidget {
 public:
  // Decided on the client's strand when the row is made: whether the line's
  // card is the live one of its kind, and whether its suggestions may be sent.
  struct Liveness {
    bool card = false;
    bool suggestions = false;
  };
  AgentCardView(AgentLine line, CardContext context, Liveness live, QWidget* parent = nullptr);
  ~AgentCardView() override;

  const AgentLine& line() const { return line_; }
  // The view the card got (none for a line without a card).
  std::optional<AgentCardRules::View> view() const;
  QWidget* content() const { return content_; }
  CardSuggestions& suggestions() { return suggestions_; }
  // The consent prompt while it is up.
  ConsentDialog* consentDialog() const;
  bool suggestionsLive() const { return live_.suggestions; }
  // The card keeps its place (and a prompt that is up) while its suggestions turn on or off.
  void setSuggestionsLive(bool live);

 private:
  QWidget* makeContent(const AgentCard& card);
  void tapped(const std::string& suggestion);
  void showPrompt();
  AgentLine line_;
  CardContext context_;
  Liveness live_;
  // The assistant's model provider as the client said it at the last tap.
  std::optional<std::string> provider_;
  CardSuggestions suggestions_;
  QWidget* content_ = nullptr;
  QPointer<ConsentDialog> consent_;
  std::unique_ptr<ConsentPrompt> prompt_;
};

}  // namespace tethra::ui
