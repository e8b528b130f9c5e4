#pragma once
// The device's model of one result card of the assistant: read leniently from
// the card object of the Mac's messages, kept in a strict stored form inside
// saved transcripts. The host has its own, stricter reader of the same object;
// this one is the device's and takes what the Mac sends as far as it can.
#include <boost/json/object.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TethraKit/Assistant/SharedBytes.h"

namespace tethra {

struct AgentCard {
  enum class Kind { file, image, photo, audio, media, text, code, mail, music, toggles, view };
  static constexpr std::array<Kind, 11> allKinds{Kind::file, Kind::image, Kind::photo,   Kind::audio,
                                                 Kind::media, Kind::text,  Kind::code,    Kind::mail,
                                                 Kind::music, Kind::toggles, Kind::view};
  static std::string_view rawValue(Kind k);
  static std::optional<Kind> kindFromRaw(std::string_view raw);  // exact, case-sensitive
  // How a card's kind is named in a sentence: "picture", "a picture".
  static std::string_view noun(Kind k);
  static std::string phrase(Kind k);

  struct Mail {
    std::string from{};
    std::string subject{};
    std::string date{};  // as the Mac gives it
    std::string snippet{};
    std::optional<std::string> account{};
    std::optional<std::string> mailbox{};
    friend bool operator==(const Mail&, const Mail&) = default;
  };
  struct Music {
    std::optional<std::string> app;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    bool playing = false;
    friend bool operator==(const Music&, const Music&) = default;
  };
  struct Toggles {
    bool wifi = false;
    bool bluetooth = false;
    bool dark = false;
    friend bool operator==(const Toggles&, const Toggles&) = default;
  };

  Kind kind = Kind::file;
  std::optional<std::string> caption;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<int64_t> size;
  std::optional<std::string> mime;
  std::optional<std::string> ext;
  std::optional<std::string> path;
  std::optional<SharedBytes> preview;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::optional<std::string> text;
  std::optional<std::string> title;
  std::optional<std::string> language;
  std::optional<Mail> mail;
  std::optional<Music> music;
  std::optional<Toggles> toggles;
  std::optional<std::string> blocks;

  // Kinds that always stand for a file on the Mac, and kinds that show the Mac's present state.
  static constexpr std::array<Kind, 5> fileKinds{Kind::file, Kind::image, Kind::photo, Kind::audio, Kind::media};
  static constexpr std::array<Kind, 2> liveKinds{Kind::music, Kind::toggles};
  static constexpr double liveWindow = 600;  // seconds
  static bool isFileKind(Kind k);
  static bool isLiveKind(Kind k);

  // The Mac's card object: nothing only when "kind" is missing, not text or
  // unknown; every other bad value leaves its own field absent or defaulted.
  static std::optional<AgentCard> fromJson(const boost::json::object& o);
  // The stored form: every present field under its own name, absent ones left out.
  boost::json::object storedJson() const;
  // Reads the stored form strictly: nothing on any missing, unknown or mistyped value.
  static std::optional<AgentCard> fromStored(const boost::json::object& o);

  bool isFileBacked() const;
  AgentCard withoutPreview() const;

  // ---- how the card is shown -------------------------------------------
  std::string systemImage() const;
  // The uniform type identifier from `mime`, else from `ext`; nothing without either.
  std::optional<std::string> utType() const;
  std::string displayName() const;
  // The size in the file-size style of the current locale ("2 kB").
  std::optional<std::string> sizeText() const;
  // The mail's date as an abbreviated date and short time in the current
  // locale and time zone; text that is not an internet date comes back as it is.
  std::optional<std::string> formattedMailDate() const;

  friend bool operator==(const AgentCard&, const AgentCard&) = default;

 private:
  std::string fileSymbol() const;
};

}  // namespace tethra
