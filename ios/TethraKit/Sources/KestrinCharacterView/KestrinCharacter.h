#pragma once
// The built-in character as a widget: one CharacterView of the library's
// own character, configuration and impression catalogue, steered by a mood
// and a saying.
#include "KestrinCharacter/KestrinCharacter.h"
#include "KestrinCharacterView/CharacterView.h"

namespace kestrin::ui {

class KestrinCharacter : public CharacterView {
 public:
  KestrinCharacter(kestrin::KestrinCharacter entry, std::shared_ptr<corvane::QtDisplayLink> link,
                   QWidget* parent = nullptr);

  // The host's new words; the character keeps its animation.
  void set(kestrin::KestrinCharacter entry);
  const kestrin::KestrinCharacter& entry() const { return entry_; }

  static CharacterView::Inputs inputsFor(const kestrin::KestrinCharacter& entry);

 private:
  kestrin::KestrinCharacter entry_;
};

}  // namespace kestrin::ui
