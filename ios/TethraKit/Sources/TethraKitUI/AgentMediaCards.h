#pragma once
// The result cards of clips: the audio card (a round play/pause button, the
// header with the clip's length or size, a thin progress bar and the error
// line; the clip plays in place), and the video card (a dark 16:9 poster,
// "Play" and the save control) with its sheet, which plays the fetched clip
// as soon as it appears and pauses when it goes.
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "TethraKit/Cards/AgentAudioPlayback.h"
#include "TethraKit/Cards/AgentFileFetch.h"
#include "TethraKitUI/AgentCardView.h"
#include "TethraKitUI/AgentFileCards.h"

namespace tethra {
class ClipPlayer;
}

namespace tethra::ui {

class AgentAudioCard : public AgentCardSurface {
 public:
  AgentAudioCard(AgentCard card, CardContext context, QWidget* parent = nullptr);
  ~AgentAudioCard() override;
  QAbstractButton* playButton() const { return play_; }
  AgentCardHeader* header() const { return header_; }
  AgentCardError* errorLine() const { return error_; }
  CardSpinner* spinner() const { return spinner_; }
  const std::shared_ptr<AgentFileFetch>& fetch() const { return fetch_; }
  const std::shared_ptr<AgentAudioPlayback>& playback() const { return playback_; }
  void toggle();
  // How far the progress bar is drawn now (it eases toward the playback's progress).
  double progressShown() const;

 protected:
  void hideEvent(QHideEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void refresh();
  // Stops a playing clip once the card is scrolled wholly out of its list.
  void stopWhenOutOfView();
  QMetaObject::Connection scrollWatch_;
  AgentCard card_;
  CardContext context_;
  std::shared_ptr<AgentFileFetch> fetch_ = AgentFileFetch::make();
  std::shared_ptr<AgentAudioPlayback> playback_;
  QAbstractButton* play_;
  AgentCardHeader* header_;
  CardSpinner* spinner_;
  QWidget* bar_;
  AgentCardError* error_;
  corvane::ObservationRegistrar::Observation phaseWatch_;
  std::vector<corvane::ObservationRegistrar::Observation> playbackWatch_;
};

// Plays one fetched clip: frames paced by the display link, sound through
// the kit's audio player. Plays when shown, pauses when it goes.
class AgentVideoSheet : public QDialog {
 public:
  AgentVideoSheet(std::string path, std::string title, CardContext context, QWidget* parent = nullptr);
  ~AgentVideoSheet() override;
  const std::shared_ptr<ClipPlayer>& player() const { return player_; }
  std::optional<std::string> problem() const { return problem_; }
  QAbstractButton* doneButton() const { return done_; }

 protected:
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  class Screen;
  std::string path_;
  CardContext context_;
  std::shared_ptr<ClipPlayer> player_;
  std::optional<std::string> problem_;
  Screen* screen_ = nullptr;
  QAbstractButton* done_ = nullptr;
  corvane::QtDisplayLink::Follow follow_;
};

class AgentMediaCard : public AgentCardSurface {
 public:
  AgentMediaCard(AgentCard card, CardContext context, QWidget* parent = nullptr);
  AgentCardButton* playButton() const { return play_; }
  QAbstractButton* poster() const { return poster_; }
  AgentSaveButton* saveButton() const { return save_; }
  AgentCardError* errorLine() const { return error_; }
  AgentVideoSheet* playing() const { return playing_; }
  const std::shared_ptr<AgentFileFetch>& fetch() const { return fetch_; }
  void play();

 private:
  void refresh();
  AgentCard card_;
  CardContext context_;
  std::shared_ptr<AgentFileFetch> fetch_ = AgentFileFetch::make();
  AgentCardButton* play_;
  QAbstractButton* poster_;
  AgentSaveButton* save_;
  CardSpinner* spinner_;
  AgentCardError* error_;
  QPointer<AgentVideoSheet> playing_;
  corvane::ObservationRegistrar::Observation watch_;
};

}  // namespace tethra::ui
