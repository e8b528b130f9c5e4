#pragma once
// The client's host-message dispatcher, split by family over
// MirrorClientDispatch.cpp and MirrorClientHandlers*.cpp. Private to the
// client's own files: only they include this header.
#include <boost/json/object.hpp>

#include <string_view>
#include <unordered_map>

#include "TethraKit/Client/HostMessageRead.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Client/RandomUuid.h"

namespace tethra {

struct MirrorClient::Dispatch {
  using C = MirrorClient;
  using O = boost::json::object;
  using Handler = void (*)(C&, const O&);
  using Table = std::unordered_map<std::string_view, Handler>;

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
  static void saveTrashIcon(const O& m);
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
