#include "CorvaneCore/Wire/ClientMessage.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parser.hpp>

#include <algorithm>
#include <array>
#include <new>

#include "CorvaneCore/Terminal/TerminalWire.h"
#include "CorvaneCore/Transfers/FileUploads.h"
#include "CorvaneCore/Wire/ClientDecoders.h"
#include "CorvaneCore/Wire/MessageBounds.h"

namespace corvane {

namespace {

struct Route {
  std::string_view type;
  wire::Reader read;
};

// Every wire "type" with its reader, sorted by type for a binary search. Matching is exact and
// case-sensitive, so the order of the checks cannot change a result.
constexpr auto kRoutes = [] {
  std::array<Route, 86> routes{{
      {"hello", wire::hello},
      {"device_proof", wire::deviceProof},
      {"pair_hello", wire::pairHello},
      {"pair_proof", wire::pairProof},
      {"pair_request", wire::pairRequest},
      {"list_windows", wire::listWindows},
      {"list_apps", wire::listApps},
      {"list_installed", wire::listInstalled},
      {"desk", wire::desk},
      {"open_item", wire::openItem},
      {"open_recents", wire::openRecents},
      {"open_trash", wire::openTrash},
      {"trash", wire::trash},
      {"control_center", wire::controlCenter},
      {"file_fetch", wire::fileFetch},
      {"shelve", wire::shelve},
      {"folder", wire::folder},
      {"folder_close", wire::folderClose},
      {"thumbnails", wire::thumbnails},
      {"item_info", wire::itemInfo},
      {"file_op", wire::fileOp},
      {"eject", wire::eject},
      {"file_put", wire::filePut},
      {"ridirir", wire::ridirir},
      {"terminal", wire::terminal},
      {"file_panel", wire::filePanel},
      {"system_prompt_tap", wire::systemPromptTap},
      {"system_prompt_open", wire::systemPromptOpen},
      {"system_dialog_press", wire::systemDialogPress},
      {"context_menu_pick", wire::contextMenuPick},
      {"context_menu_cancel", wire::contextMenuCancel},
      {"context_menu_open", wire::contextMenuOpen},
      {"clipboard", wire::clipboard},
      {"window_shots", wire::windowShots},
      {"window_shot_ack", wire::windowShotAck},
      {"clipboard_put", wire::clipboardPut},
      {"control", wire::control},
      {"empty_trash", wire::emptyTrash},
      {"trash_items", wire::trashItems},
      {"launch_app", wire::launchApp},
      {"quit_app", wire::quitApp},
      {"keyframe", wire::keyframe},
      {"lock", wire::lock},
      {"cancel", wire::cancel},
      {"unlock", wire::unlock},
      {"unlock_secret_set", wire::unlockSecretSet},
      {"host_update", wire::hostUpdate},
      {"stay_awake", wire::stayAwake},
      {"lid_awake", wire::lidAwake},
      {"terminal_enable", wire::terminalEnable},
      {"personal", wire::personal},
      {"ax", wire::ax},
      {"judge", wire::judge},
      {"push_token", wire::pushToken},
      {"voice_session", wire::voiceSession},
      {"widget_credential", wire::widgetCredential},
      {"presence", wire::presence},
      {"local_panels", wire::localPanels},
      {"local_focus", wire::localFocus},
      {"voiceprint", wire::voiceprint},
      {"dock_order", wire::dockOrder},
      {"rodazi_mac_orb", wire::rodaziMacOrb},
      {"permission", wire::permission},
      {"agent", wire::agent},
      {"audio", wire::audio},
      {"mic", wire::mic},
      {"mic_install", wire::micInstall},
      {"video", wire::video},
      {"desktop_shape", wire::desktopShape},
      {"ack", wire::ack},
      {"viewer_info", wire::viewerInfo},
      {"net", wire::net},
      {"quality", wire::quality},
      {"limits", wire::limits},
      {"window_place", wire::windowPlace},
      {"pointer", wire::pointer},
      {"window", wire::window},
      {"tab", wire::tab},
      {"viewport", wire::viewport},
      {"precision_tap", wire::precisionTap},
      {"precision_lab", wire::precisionLab},
      {"precision_pick", wire::precisionPick},
      {"precision_cancel", wire::precisionCancel},
      {"text_caret", wire::textCaret},
      {"input", wire::input},
  }};
  std::sort(routes.begin(), routes.end(), [](const Route& a, const Route& b) { return a.type < b.type; });
  return routes;
}();

static_assert(std::adjacent_find(kRoutes.begin(), kRoutes.end(),
                                 [](const Route& a, const Route& b) { return a.type == b.type; }) == kRoutes.end(),
              "every wire type has one reader");

wire::Reader readerFor(std::string_view type) {
  auto it = std::lower_bound(kRoutes.begin(), kRoutes.end(), type,
                             [](const Route& r, std::string_view t) { return r.type < t; });
  if (it == kRoutes.end() || it->type != type) return nullptr;
  return it->read;
}

}  // namespace

ClientMessage::ClientMessage(Value v) : value(std::move(v)) {}
ClientMessage::ClientMessage(const ClientMessage&) = default;
ClientMessage::ClientMessage(ClientMessage&&) noexcept = default;
ClientMessage& ClientMessage::operator=(const ClientMessage&) = default;
ClientMessage& ClientMessage::operator=(ClientMessage&&) noexcept = default;
ClientMessage::~ClientMessage() = default;
bool ClientMessage::operator==(const ClientMessage&) const = default;
#define CORVANE_KIND_CTOR(kind, Struct, type) \
  ClientMessage::ClientMessage(client::Struct payload) : value(std::in_place_type<client::Struct>, std::move(payload)) {}
CORVANE_CLIENT_KINDS(CORVANE_KIND_CTOR)
#undef CORVANE_KIND_CTOR

std::optional<ClientMessage> ClientMessage::decode(const boost::json::object& message) {
  auto type = jr::text(message, "type");
  if (!type) return std::nullopt;
  auto read = readerFor(*type);
  if (read == nullptr) return std::nullopt;
  return read(message);
}

std::optional<ClientMessage> ClientMessage::decode(std::string_view bytes) {
  std::optional<ClientMessage> out;
  MessageBounds::parse(bytes, [&](const boost::json::object& object) { out = decode(object); });
  return out;
}

}  // namespace corvane

namespace corvane::MessageBounds {

namespace {

// Base64 of the clipboard's largest picture part.
constexpr std::size_t clipboardDataChars = 349'530;
// Base64 of the largest terminal input.
constexpr std::size_t terminalInputChars = (TerminalWire::maxInput + 2) / 3 * 4;
static_assert(FilePutPart::maxDataChars + envelope <= largestOfAll && clipboardDataChars + envelope <= largestOfAll &&
                  terminalInputChars + envelope <= largestOfAll && ordinary <= largestOfAll,
              "a link takes every message a type may need");

// A "type" or "id" longer than this is no type or id a reader takes.
constexpr std::size_t headTextLimit = 256;

// Keeps the top-level "type" and "id" texts and nothing else.
struct HeadHandler {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  Head head;
  int depth = 0;
  bool topIsObject = false;
  std::string key;
  std::string text;
  bool keyTooLong = false;
  bool textTooLong = false;
  std::optional<std::string>* wanted = nullptr;

  using ec_t = boost::json::error_code;
  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_object_begin(ec_t&) {
    if (depth == 0) topIsObject = true;
    ++depth;
    return true;
  }
  bool on_object_end(std::size_t, ec_t&) {
    --depth;
    return true;
  }
  bool on_array_begin(ec_t&) {
    ++depth;
    return true;
  }
  bool on_array_end(std::size_t, ec_t&) {
    --depth;
    return true;
  }
  static void append(std::string& to, bool& tooLong, boost::json::string_view s) {
    if (tooLong) return;
    if (to.size() + s.size() > headTextLimit) {
      tooLong = true;
      return;
    }
    to.append(s.data(), s.size());
  }
  bool on_key_part(boost::json::string_view s, std::size_t, ec_t&) {
    if (depth == 1) append(key, keyTooLong, s);
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, ec_t&) {
    wanted = nullptr;
    if (depth != 1) return true;
    append(key, keyTooLong, s);
    if (!keyTooLong && key == "type") wanted = &head.type;
    if (!keyTooLong && key == "id") wanted = &head.id;
    key.clear();
    keyTooLong = false;
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, ec_t&) {
    if (wanted && depth == 1) append(text, textTooLong, s);
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, ec_t&) {
    if (wanted && depth == 1) {
      append(text, textTooLong, s);
      if (!textTooLong) *wanted = text;
    }
    text.clear();
    textTooLong = false;
    wanted = nullptr;
    return true;
  }
  bool value() {
    wanted = nullptr;
    return true;
  }
  bool on_number_part(boost::json::string_view, ec_t&) { return true; }
  bool on_int64(int64_t, boost::json::string_view, ec_t&) { return value(); }
  bool on_uint64(uint64_t, boost::json::string_view, ec_t&) { return value(); }
  bool on_double(double, boost::json::string_view, ec_t&) { return value(); }
  bool on_bool(bool, ec_t&) { return value(); }
  bool on_null(ec_t&) { return value(); }
  bool on_comment_part(boost::json::string_view, ec_t&) { return true; }
  bool on_comment(boost::json::string_view, ec_t&) { return true; }
};

}  // namespace

std::size_t largest(std::string_view type) {
  if (type == "file_put") return FilePutPart::maxDataChars + envelope;
  if (type == "clipboard_put") return clipboardDataChars + envelope;
  if (type == "terminal") return terminalInputChars + envelope;
  return ordinary;
}

std::optional<Head> scan(std::string_view bytes) {
  boost::json::parse_options options;
  options.max_depth = 64;
  boost::json::basic_parser<HeadHandler> parser(options);
  boost::json::error_code ec;
  parser.write_some(false, bytes.data(), bytes.size(), ec);
  if (ec || !parser.handler().topIsObject) return std::nullopt;
  return std::move(parser.handler().head);
}

bool admits(std::string_view bytes, std::optional<Head>* head) {
  if (bytes.size() <= scanFrom) return true;
  auto scanned = scan(bytes);
  const bool fits = scanned && scanned->type && bytes.size() <= largest(*scanned->type);
  if (head) *head = std::move(scanned);
  return fits;
}

bool parse(std::string_view bytes, const std::function<void(const boost::json::object&)>& read) {
  if (!admits(bytes)) return false;
  // The parsed tree lives only while the message is read: a stack buffer with a monotonic
  // resource keeps typical messages free of heap allocations for the tree, and the budget holds
  // the tree and the parser's own stack together.
  unsigned char buffer[4096];
  boost::json::monotonic_resource resource(buffer, sizeof buffer);
  BudgetResource budget(resource, parseBudget(bytes.size()));
  boost::json::parse_options options;
  options.max_depth = 64;
  unsigned char scratch[1024];
  try {
    boost::json::parser parser(boost::json::storage_ptr(&budget), options, scratch, sizeof scratch);
    parser.reset(&budget);
    boost::json::error_code ec;
    parser.write(bytes.data(), bytes.size(), ec);
    if (ec) return false;
    const boost::json::value root = parser.release();
    const auto* object = root.if_object();
    if (object == nullptr) return false;
    read(*object);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void* BudgetResource::do_allocate(std::size_t n, std::size_t align) {
  if (n > left_) throw std::bad_alloc();
  left_ -= n;
  return inner_.allocate(n, align);
}

}  // namespace corvane::MessageBounds
