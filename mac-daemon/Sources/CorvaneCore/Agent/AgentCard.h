#pragma once
// A result card the assistant hands back in a conversation: a shared file or picture, text or
// code, a mail, the music player, three system toggles, or a view of typed blocks.
#include <boost/json/object.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct AgentCard {
  struct Kind {
    enum Value : uint8_t { file, image, photo, audio, media, text, code, mail, music, toggles, view };
    static constexpr std::array<Value, 11> allCases{file, image, photo, audio, media, text,
                                                    code, mail,  music, toggles, view};
    constexpr Kind(Value v = file) : value(v) {}
    constexpr operator Value() const { return value; }
    // Exact, case-sensitive match of the wire value.
    static std::optional<Kind> fromRaw(std::string_view raw);
    std::string_view raw() const;
    bool isFileBacked() const { return value <= media; }
    Value value;
  };

  struct Mail {
    std::string from{};
    std::string subject{};
    std::string date{};  // carried as sent, not parsed
    std::string snippet{};
    std::optional<std::string> account{};
    std::optional<std::string> mailbox{};
    // "from" and "subject" must be text; "date" and "snippet" default to empty text.
    static std::optional<Mail> decode(const boost::json::object& o);
    boost::json::object json() const;
    bool operator==(const Mail&) const = default;
  };

  struct Music {
    std::optional<std::string> app;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    bool playing = false;
    static Music decode(const boost::json::object& o);
    boost::json::object json() const;
    bool operator==(const Music&) const = default;
  };

  struct Toggles {
    bool wifi = false;
    bool bluetooth = false;
    bool dark = false;
    static Toggles decode(const boost::json::object& o);
    boost::json::object json() const;
    bool operator==(const Toggles&) const = default;
  };

  Kind kind;
  std::optional<std::string> caption;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<int64_t> size;
  std::optional<std::string> mime;
  std::optional<std::string> ext;
  std::optional<std::string> path;
  std::optional<std::string> preview;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::optional<std::string> text;
  std::optional<std::string> title;
  std::optional<std::string> language;
  std::optional<Mail> mail;
  std::optional<Music> music;
  std::optional<Toggles> toggles;
  std::optional<std::string> blocks;

  static constexpr std::size_t captionLimit = 500;   // characters, cut
  static constexpr std::size_t textLimit = 32'768;   // characters, cut
  static constexpr std::size_t blocksLimit = 12'288;  // UTF-8 bytes, refused above

  // Cuts the caption and the text to their limits; everything else is kept as given.
  AgentCard limited() const;
  // Reads a card object; nothing when the kind is unknown or a kind's required content is missing.
  static std::optional<AgentCard> decode(const boost::json::object& o);
  // The wire object: "kind" and every present field. It is also the card's
  // stored form in the history and turn files.
  boost::json::object json() const;
  // Reads the stored form back exactly as it was written, limits neither cut
  // nor checked. Nothing when "kind" is missing or unknown, or a nested record
  // lacks a field its writer always writes; any other field of the wrong type
  // (null included) reads as absent.
  static std::optional<AgentCard> decodeStored(const boost::json::object& o);
  // Not blank once trimmed, and at most 12,288 UTF-8 bytes.
  static bool validBlocks(std::string_view text);

  AgentCard withoutPreview() const;
  AgentCard with(Music m) const;
  AgentCard with(Toggles t) const;

  bool operator==(const AgentCard&) const = default;
};

}  // namespace corvane
