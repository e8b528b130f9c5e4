#include "CorvaneCore/Wire/ClientKind.h"

#include <bitset>
#include <initializer_list>

namespace corvane::ClientKinds {

namespace {

constexpr std::array<std::string_view, count> kNames{
#define CORVANE_KIND_NAME(kind, Struct, type) #kind,
    CORVANE_CLIENT_KINDS(CORVANE_KIND_NAME)
#undef CORVANE_KIND_NAME
};

constexpr std::array<std::string_view, count> kTypes{
#define CORVANE_KIND_TYPE(kind, Struct, type) type,
    CORVANE_CLIENT_KINDS(CORVANE_KIND_TYPE)
#undef CORVANE_KIND_TYPE
};

using K = ClientKind;

struct KindSet {
  std::bitset<count> bits;
  KindSet(std::initializer_list<ClientKind> kinds) {
    for (auto k : kinds) bits.set(static_cast<std::size_t>(k));
  }
  bool has(ClientKind k) const { return bits.test(static_cast<std::size_t>(k)); }
};

const KindSet kDriverOnly{K::windowClose, K::windowCloseOnMac, K::tabClose,    K::tabClaim,    K::tabScale,
                          K::tabZoom,     K::viewport,         K::tap,         K::precisionTap, K::precisionPick,
                          K::precisionCancel, K::textCaret,    K::move,        K::longPress,   K::hold,
                          K::drag,        K::scroll,           K::zoom,        K::typeText,    K::key,
                          K::desktopShape, K::cancelOpen};

const KindSet kPairing{K::pairHello, K::pairProof};

const KindSet kFromLocal{K::hello,        K::agentSay,   K::agentVoiceLine, K::agentMode, K::agentAnswer,
                         K::fileFetch,    K::filePart,   K::voiceSession,   K::localPanels, K::localFocus,
                         K::agentStop,    K::agentReset, K::agentResume};

const KindSet kLocalInteraction{K::agentSay,     K::agentVoiceLine, K::agentMode,  K::agentAnswer,
                                K::voiceSession, K::agentStop,      K::agentReset, K::agentResume};

}  // namespace

const std::array<ClientKind, count> allCases = [] {
  std::array<ClientKind, count> all{};
  for (std::size_t i = 0; i < count; ++i) all[i] = static_cast<ClientKind>(i);
  return all;
}();

std::string_view name(ClientKind k) { return kNames[static_cast<std::size_t>(k)]; }
std::string_view wireType(ClientKind k) { return kTypes[static_cast<std::size_t>(k)]; }
bool requiresDriver(ClientKind k) { return kDriverOnly.has(k); }
bool isPairing(ClientKind k) { return kPairing.has(k); }
bool allowedFromLocal(ClientKind k) { return kFromLocal.has(k); }
bool isLocalInteraction(ClientKind k) { return kLocalInteraction.has(k); }
bool allowedWithoutAccount(ClientKind k) { return k == K::agentAccount; }

}  // namespace corvane::ClientKinds
