#include "KestrinCharacterView/KestrinCharacter.h"

namespace kestrin::ui {

CharacterView::Inputs KestrinCharacter::inputsFor(const kestrin::KestrinCharacter& entry) {
  return CharacterView::Inputs{kestrin::KestrinCharacter::spec(),
                               kestrin::KestrinCharacter::config(),
                               entry.mood,
                               entry.says,
                               entry.interactive,
                               entry.texture,
                               entry.impressions ? kestrin::KestrinCharacter::impression() : nullptr};
}

KestrinCharacter::KestrinCharacter(kestrin::KestrinCharacter entry, std::shared_ptr<corvane::QtDisplayLink> link,
                                   QWidget* parent)
    : CharacterView(inputsFor(entry), std::move(link), parent), entry_(std::move(entry)) {}

void KestrinCharacter::set(kestrin::KestrinCharacter entry) {
  entry_ = std::move(entry);
  setInputs(inputsFor(entry_));
}

}  // namespace kestrin::ui
