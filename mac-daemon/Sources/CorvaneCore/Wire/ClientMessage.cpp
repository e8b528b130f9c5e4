#include "CorvaneCore/Wire/ClientMessage.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>

#include <algorithm>
#include <array>

#include "CorvaneCore/Wire/ClientDecoders.h"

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
  // The parsed tree lives only while the message is read: a stack buffer with a monotonic
  // resource keeps typical messages free of heap allocations for the tree.
  unsigned char buffer[4096];
  boost::json::monotonic_resource resource(buffer, sizeof buffer);
  boost::json::parse_options options;
  options.max_depth = 64;
  unsigned char scratch[1024];
  boost::json::parser parser(boost::json::storage_ptr(), options, scratch, sizeof scratch);
  parser.reset(&resource);
  boost::json::error_code ec;
  parser.write(bytes.data(), bytes.size(), ec);
  if (ec) return std::nullopt;
  boost::json::value root = parser.release();
  const auto* object = root.if_object();
  if (object == nullptr) return std::nullopt;
  return decode(*object);
}

}  // namespace corvane
