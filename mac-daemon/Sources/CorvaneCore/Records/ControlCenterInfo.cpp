#include "CorvaneCore/Records/ControlCenterInfo.h"

namespace corvane {

using boost::json::object;

object ControlCenterInfo::json() const {
  object w;
  w["available"] = wifi.available;
  w["on"] = wifi.on;
  if (wifi.name) w["name"] = *wifi.name;
  if (wifi.bars) w["bars"] = *wifi.bars;
  if (wifi.networks) {
    boost::json::array list;
    for (const auto& n : *wifi.networks) {
      object no;
      no["name"] = n.name;
      no["known"] = n.known;
      no["secure"] = n.secure;
      no["connected"] = n.connected;
      if (n.bars) no["bars"] = *n.bars;
      list.emplace_back(std::move(no));
    }
    w["networks"] = std::move(list);
  }

  object b;
  b["available"] = bluetooth.available;
  b["on"] = bluetooth.on;
  if (bluetooth.devices) {
    boost::json::array list;
    for (const auto& d : *bluetooth.devices) {
      object dobj;
      dobj["name"] = d.name;
      dobj["address"] = d.address;
      dobj["connected"] = d.connected;
      dobj["kind"] = d.kind;
      list.emplace_back(std::move(dobj));
    }
    b["devices"] = std::move(list);
  }

  object p;
  p["playing"] = player.playing;
  if (player.app) p["app"] = *player.app;
  if (player.title) p["title"] = *player.title;
  if (player.artist) p["artist"] = *player.artist;
  if (player.artwork) p["artwork"] = *player.artwork;

  object s;
  s["available"] = sound.available;
  s["volume"] = sound.volume;
  s["muted"] = sound.muted;
  if (sound.output) s["output"] = *sound.output;

  object o;
  o["type"] = "control_center";
  o["wifi"] = std::move(w);
  o["bluetooth"] = std::move(b);
  o["appearance"] = object{{"dark", dark}};
  o["player"] = std::move(p);
  o["sound"] = std::move(s);
  return o;
}

}  // namespace corvane
