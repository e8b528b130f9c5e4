#pragma once
// The client's host-message dispatcher, split by family over
// MirrorClientDispatch.cpp and MirrorClientHandlers*.cpp. Private to the
// client's own files: only they include this header.
#include <boost/json/object.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "TethraKit/Client/HostMessageRead.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Client/RandomUuid.h"

namespace tethra {

struct MirrorClient::Dispatch {
  using C = MirrorClient;
  using O = boost::json::object;
  using Handler = void (*)(C&, const O&);
  // The handlers by type. Looked up once per host message: a slot is found
  // from the length and three letters, and the type compared whole.
  class Table {
   public:
    using Entry = std::pair<std::string_view, Handler>;
    // A type already held keeps its first handler.
    void emplace(std::string_view type, Handler handler);
    // Nothing for a type not held.
    Handler find(std::string_view type) const {
      if (type.empty()) return nullptr;
      for (std::size_t i = slotOf(type);; i = (i + 1) % slotCount) {
        const auto held = slots_[i];
        if (held == 0) return nullptr;
        const auto& entry = entries_[held - 1];
        if (entry.first == type) return entry.second;
      }
    }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }

   private:
    static constexpr std::size_t slotCount = 256;
    static std::size_t slotOf(std::string_view type) {
      const auto at = [&](std::size_t i) { return std::size_t(static_cast<unsigned char>(type[i])); };
      return (type.size() * 131 + at(0) * 31 + at(type.size() - 1) * 7 + at(type.size() / 2)) % slotCount;
    }
    std::vector<Entry> entries_;
    std::array<std::uint8_t, slotCount> slots_{};  // an entry's index + 1; 0 is free
  };

  // Every known type, each with its handler.
  static const Table& table();
  // The cases of each family.
  static void addSession(Table& t);    // auth_ok, error
  static void addTabs(Table& t);       // tabs, windows, desk, apps, wallpaper, tab notices
  static void addFiles(Table& t);      // files, folders, clipboard, answers
  static void addControls(Table& t);   // prompts, menus, input, controls, host services
  static void addAssistant(Table& t);  // assistant, voice, coding sessions, terminal

  // The serial of the next notice: one more than the held one's, 1 when none.
  template <class Notice>
  static int64_t nextSerial(const std::optional<Notice>& held) {
    return held ? held->serial + 1 : 1;
  }

  // What the dispatcher relies on of its neighbours (tabs, input, voice,
  // assistant, files, clipboard); their own subsystems complete them.
  static void giveUpReactivation(C& c);
  static void receiveAppOpening(C& c, const O& m);
  static void stopBounce(C& c, const std::optional<OpenFailure>& failure);
  static void saveTrashIcon(const TrashState& state);
  static void receiveContextMenu(C& c, MacContextMenu menu);
  static void receiveContextMenuItems(C& c, ContextMenuExpansion::Reply reply);
  static void receiveTextCaret(C& c, TextCaret caret);
  static void receivePrecisionOffer(C& c, PrecisionTouchOffer offer);
  static void readTextCaret(C& c, int64_t delayMs, bool selection);
  static void refreshTextCaretSoon(C& c, bool selection);
  static void clearTextCaret(C& c);
  static void micChanged(C& c, bool live);
  static void micInstallChanged(C& c, const O& m);
  static void hostUpdateChanged(C& c, const O& m);
  static void noteHostUpdated(C& c, const std::string& version);
  static void receiveUnlockSecret(C& c, const O& m);
  static void receiveVoiceGrant(C& c, const O& m);
  static void receiveVoiceprint(C& c, const O& m);
  static void applyHostVoiceprint(C& c);
  static std::optional<O> windowPlacementAnnouncement(const C& c);
};

}  // namespace tethra
