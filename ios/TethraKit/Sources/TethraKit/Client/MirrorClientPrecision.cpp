// Precision taps: the request and its checks, the host's offer of a region
// to magnify and its life, and the owner's pick, cancellation or fallback.
#include <boost/asio/io_context.hpp>

#include <cmath>
#include <cstdio>

#include "CorvaneCore/Async.h"
#include "TethraKit/Client/MirrorClientDispatch.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "CorvaneCore/Format.h"

namespace tethra {

namespace json = boost::json;

namespace {
std::string fixed(double v, int decimals) { return corvane::Format::printfC("%.*f", decimals, v); }
bool finite(double v) { return std::isfinite(v); }
}  // namespace

bool MirrorClient::sendPrecisionTap(int64_t seq, double x, double y, double sigma, double required,
                                    double displayScale, bool menu, bool explain,
                                    const std::optional<std::vector<std::string>>& skip, bool enabled) {
  const bool spotOk = finite(x) && finite(y) && x >= 0 && x <= 1 && y >= 0 && y <= 1;
  const bool sigmaOk = finite(sigma) && sigma > 0;
  const bool requiredOk = finite(required) && required > 0 && required <= 1;
  const bool scaleOk = finite(displayScale) && displayScale > 0;
  if (!enabled || !offersPrecisionTouch() || !spotOk || !sigmaOk || !requiredOk || !scaleOk) return false;
  precisionOffer_ = std::nullopt;
  precisionAnalysis_ = std::nullopt;
  clearTextCaret();
  const auto skipped = skip ? *skip : PrecisionTouchPreference::skipped(*KitDefaults::standard());
  std::string kinds;
  for (const auto& k : skipped) kinds += (kinds.empty() ? "" : ",") + k;
  log("precisão · sonda " + std::to_string(seq) + " · " + fixed(x, 3) + "," + fixed(y, 3) + " · dedo " +
      fixed(sigma, 1) + " pt · exige " + std::to_string(std::lround(required * 100)) + "% · escala " +
      fixed(displayScale, 3) + " · sem zoom em " + (kinds.empty() ? "nada" : kinds));
  json::array skipList;
  for (const auto& k : skipped) skipList.emplace_back(k);
  send(json::object{{"type", "precision_tap"}, {"seq", seq},         {"x", x},
                    {"y", y},                  {"sigma", sigma},     {"required", required},
                    {"displayScale", displayScale}, {"menu", menu}, {"explain", explain},
                    {"skip", std::move(skipList)}});
  return true;
}

void MirrorClient::receivePrecisionOffer(PrecisionTouchOffer offer) {
  // Fractions measured in another picture would point at the wrong spot.
  if (!offer.accepts(activeTabId_.get(), streamWidth_.get(), streamHeight_.get())) return;
  const auto id = offer.id;
  const auto& r = offer.region;
  log("precisão · oferta " + std::to_string(id) + " · região " + fixed(r.x, 3) + "," + fixed(r.y, 3) + " · " +
      fixed(r.width, 3) + "×" + fixed(r.height, 3));
  precisionOffer_ = std::move(offer);
  corvane::schedule(main_.get_executor(), precisionOfferLife, [weak = weak_from_this(), id] {
    auto self = weak.lock();
    if (self && self->precisionOffer_.get() && self->precisionOffer_.get()->id == id) self->precisionOffer_ = std::nullopt;
  });
}

void MirrorClient::pickPrecision(int64_t id, double x, double y) {
  const auto& offer = precisionOffer_.get();
  if (!offer || offer->id != id || !offer->contains(x, y)) return;
  send(json::object{{"type", "precision_pick"}, {"id", id}, {"x", x}, {"y", y}});
  log("precisão · escolha " + std::to_string(id) + " · " + fixed(x, 4) + "," + fixed(y, 4));
  precisionOffer_ = std::nullopt;
}

void MirrorClient::cancelPrecision(int64_t id) {
  const auto& offer = precisionOffer_.get();
  if (!offer || offer->id != id) return;
  send(json::object{{"type", "precision_cancel"}, {"id", id}});
  precisionOffer_ = std::nullopt;
}

void MirrorClient::fallbackPrecision(int64_t id) {
  const auto& offer = precisionOffer_.get();
  if (!offer || offer->id != id) return;
  const double x = offer->x, y = offer->y;
  precisionOffer_ = std::nullopt;
  clearTextCaret();
  sendInput({{"kind", "tap"}, {"x", x}, {"y", y}, {"clicks", 1}});
}

void MirrorClient::openPrecisionLab() {
  auto windows = windows_.get();
  if (std::erase_if(windows, [](const MirrorWindow& w) { return w.title == precisionLabTitle; }) > 0)
    windows_ = std::move(windows);
  log(std::string("precisão · laboratório abrir · conectado ") + (isConnected_.get() ? "true" : "false") + " · aba " +
      std::to_string(activeTabId_.get()));
  send(json::object{{"type", "precision_lab"}, {"open", true}});
}

void MirrorClient::closePrecisionLab() {
  log("precisão · laboratório fechar · aba " + std::to_string(activeTabId_.get()));
  send(json::object{{"type", "precision_lab"}, {"open", false}});
}

void MirrorClient::Dispatch::receivePrecisionOffer(C& c, PrecisionTouchOffer offer) {
  c.receivePrecisionOffer(std::move(offer));
}

}  // namespace tethra
