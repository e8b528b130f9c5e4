#include "CorvaneCore/Lab/PrecisionLabLayout.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using platform::Rect;
using Element = PrecisionLabElement;
using B = PrecisionLabButtonStyle;

// Code points, not bytes: a continuation byte adds no advance.
double labCodePoints(std::string_view text) {
  double n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

Element labButton(std::string id, B style, Rect frame, std::string name, std::string text = {},
                  std::optional<std::string> symbol = std::nullopt) {
  return Element{std::move(id), style, frame, std::move(text), std::move(symbol), std::nullopt, std::move(name)};
}

Element labText(std::string id, PrecisionLabTextStyle style, Rect frame, std::string text) {
  std::string name = text;
  return Element{std::move(id), style, frame, std::move(text), std::nullopt, std::nullopt, std::move(name)};
}

Element labPanel(std::string id, PrecisionLabPanelStyle style, Rect frame) {
  std::string name = id;
  return Element{std::move(id), style, frame, {}, std::nullopt, std::nullopt, std::move(name)};
}

double labBottom(const std::vector<Element>& block) {
  double bottom = -INFINITY;
  for (const auto& e : block) bottom = std::max(bottom, e.frame.maxY());
  return bottom;
}

void labAppend(std::vector<Element>& out, std::vector<Element> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The starred and recent groups: a header and rows with a more button each.
void labRowGroup(std::vector<Element>& out, double inner, double limit, double top, const std::string& prefix,
                 const std::string& header, const std::vector<std::string>& titles, std::size_t most,
                 bool firstSelected) {
  const double n = std::floor((limit - (top + 18)) / 28);
  if (n < 1) return;
  out.push_back(labText(prefix + ".section", PrecisionLabTextStyle::section, {18, top, inner - 8, 16}, header));
  const auto count = std::min({static_cast<std::size_t>(n), most, titles.size()});
  for (std::size_t j = 0; j < count; ++j) {
    const double dy = 28.0 * static_cast<double>(j);
    const auto id = prefix + "." + std::to_string(j);
    out.push_back(labButton(id, firstSelected && j == 0 ? B::selectedRow : B::row, {10, top + 18 + dy, inner, 28},
                            titles[j], titles[j]));
    out.push_back(labButton(id + ".more", B::icon, {inner - 14, top + 22 + dy, 20, 20},
                            "More options for " + titles[j], {}, "ellipsis"));
  }
}

}  // namespace

double FixedAdvanceMeasurer::width(std::string_view text, double size, Weight) const {
  return labCodePoints(text) * size * advancePerPoint;
}

double FixedAdvanceMeasurer::height(std::string_view text, double width) const {
  const double advance = 13 * advancePerPoint;
  const double perLine = std::max(1.0, std::floor(width / advance));
  double lines = 0, used = 0;  // characters on the current line
  bool any = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n') {
      lines += 1;
      used = 0;
      any = false;
      ++i;
      continue;
    }
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = text.find_first_of(" \n", i);
    if (end == std::string_view::npos) end = text.size();
    double word = labCodePoints(text.substr(i, end - i));
    const double needed = any ? used + 1 + word : word;
    if (needed <= perLine) {
      used = needed;
    } else {
      if (any) lines += 1;
      // A word longer than a line takes whole lines of its own.
      while (word > perLine) {
        lines += 1;
        word -= perLine;
      }
      used = word;
    }
    any = true;
    i = end;
  }
  if (any || lines == 0) lines += 1;
  return lines * lineHeight;
}

namespace PrecisionLabLayout {

double textWidth(const TextMeasurer& measure, std::string_view text, double size, Weight weight) {
  return std::ceil(measure.width(text, size, weight));
}

std::vector<Element> elements(platform::Size size, const TextMeasurer& measure) {
  const double W = size.width, H = size.height;
  if (!std::isfinite(W) || !std::isfinite(H) || !(W > 0) || !(H > 0)) return {};
  const double S = W < sidebarBreak ? 0 : std::clamp(std::round(W * 0.3), 180.0, 260.0);
  const Rect C{S, 0, W - S, H};
  const double kw = std::min(C.width - 24, 680.0);
  const Rect K{std::round(C.midX() - kw / 2), C.maxY() - 26 - 6 - 112, kw, 112};

  std::vector<Element> out;
  if (S > 0) labAppend(out, sidebar(S, H));
  labAppend(out, topBar(C, S > 0, measure));
  labAppend(out, tabs(C));
  labAppend(out, conversation(C, K.minY() - 14, measure));
  labAppend(out, composerItems(K));
  out.push_back(labText("status", PrecisionLabTextStyle::status,
                        {C.minX() + 12, C.maxY() - 22, std::max(C.width - 24, 0.0), 18}, std::string(statusPrompt)));
  return out;
}

std::vector<Element> sidebar(double S, double H) {
  if (!(S > 0)) return {};
  const double I = S - 20, M = std::floor(I / 3), P = H - 52;
  std::vector<Element> out;
  out.push_back(labPanel("sidebar", PrecisionLabPanelStyle::sidebar, {0, 0, S, H}));

  std::vector<Element> top;
  const char* modes[] = {"Chat", "Write", "Code"};
  for (int k = 0; k < 3; ++k)
    top.push_back(labButton(std::string("segment.") + modes[k], k == 0 ? B::selectedSegment : B::segment,
                            {10 + M * k, 10, M, 28}, std::string(modes[k]) + " mode", modes[k]));
  top.push_back(labButton("new-chat", B::newChat, {10, 48, I, 36}, "New chat", "New chat", "plus"));
  const std::pair<const char*, const char*> nav[] = {
      {"Chats", "bubble.left.and.bubble.right"}, {"Projects", "folder"}, {"Artifacts", "square.on.square"}};
  for (int i = 0; i < 3; ++i)
    top.push_back(labButton(std::string("nav.") + nav[i].first, B::row, {10, 92 + 32.0 * i, I, 30}, nav[i].first,
                            nav[i].first, nav[i].second));
  for (auto& e : top)
    if (e.frame.maxY() <= P - 8) out.push_back(std::move(e));

  labRowGroup(out, I, P - 8, 196, "starred", "Starred", starred, 2, true);
  labRowGroup(out, I, P - 8, 280, "recent", "Recents", recents, 8, false);

  if (P >= 48) {
    auto profile = labButton("profile", B::profile, {10, P, I, 42}, "Account", "Qorm L.");
    profile.detail = "Personal";
    out.push_back(std::move(profile));
  }
  return out;
}

std::vector<Element> topBar(const Rect& C, bool hasSidebar, const TextMeasurer& measure) {
  const double X = C.maxX() - 40;
  const Rect more{X, 8, 28, 28}, star{X - 30, 8, 28, 28}, share{X - 102, 8, 64, 28};
  std::vector<Element> out;
  double T = C.minX() + 12;
  if (!hasSidebar) {
    T = C.minX() + 42;
    out.push_back(labButton("sidebar-toggle", B::icon, {C.minX() + 8, 8, 28, 28}, "Show sidebar", {}, "sidebar.left"));
  }
  const std::string title = "Precision Zoom tuning";
  const double U = std::min(share.minX() - 8 - T, textWidth(measure, title, 13, Weight::medium) + 30);
  if (U >= 60) out.push_back(labButton("title", B::menu, {T, 8, U, 28}, "Conversation options", title));
  out.push_back(labButton("share", B::pill, share, "Share", "Share"));
  out.push_back(labButton("star", B::icon, star, "Star conversation", {}, "star"));
  out.push_back(labButton("more", B::icon, more, "More conversation options", {}, "ellipsis"));
  return out;
}

std::vector<Element> tabs(const Rect& C) {
  const double V = std::min(std::floor((C.width - 24 - 26 - 6 - 4) / 3), 168.0);
  if (V < 56) return {};
  const char* titles[] = {"Chat", "touch-targets.md", "Release notes"};
  std::vector<Element> out;
  for (int i = 0; i < 3; ++i) {
    const double A = C.minX() + 12 + (V + 2) * i;
    const auto id = "tab." + std::to_string(i);
    out.push_back(labButton(id, i == 0 ? B::selectedTab : B::tab, {A, 46, V, 30}, std::string(titles[i]) + " tab",
                            titles[i], i == 1 ? std::optional<std::string>("doc.text") : std::nullopt));
    out.push_back(labButton(id + ".close", B::close, {A + V - 22, 53, 16, 16},
                            "Close " + std::string(titles[i]) + " tab", {}, "xmark"));
  }
  out.push_back(labButton("tab.new", B::icon, {C.minX() + 12 + 3 * (V + 2) + 4, 48, 26, 26}, "New tab", {}, "plus"));
  out.push_back(labPanel("tabs.divider", PrecisionLabPanelStyle::divider, {C.minX(), 82, C.width, 1}));
  return out;
}

std::vector<Element> conversation(const Rect& C, double bottom, const TextMeasurer& measure) {
  const double Wc = std::min(C.width - 32, 620.0);
  const double Xc = std::round(C.midX() - Wc / 2);
  double Y = 96;
  std::vector<Element> out;
  for (int block = 0; block < 7; ++block) {
    std::vector<Element> items;
    switch (block) {
      case 0: items = questionBlock(Xc, Y, Wc, measure); break;
      case 1: {
        const double h = std::ceil(measure.height(answer, std::max(Wc - 4, 1.0))) + 4;
        items.push_back(labText("answer", PrecisionLabTextStyle::body, {Xc, Y, Wc, h}, std::string(answer)));
        break;
      }
      case 2: items = sources(Xc, Y, Wc, measure); break;
      case 3: items = artifact(Xc, Y, Wc); break;
      case 4: items = codeBlock(Xc, Y, Wc); break;
      case 5: items = answerActions(Xc, Y, Wc); break;
      default: items = suggestionPills(Xc, Y, Wc, measure); break;
    }
    const double end = labBottom(items);
    // The column ends at the first block that does not fit, so no block ever
    // shows below a missing one.
    if (!(end <= bottom)) break;
    labAppend(out, std::move(items));
    Y = end + 14;
  }
  return out;
}

std::vector<Element> questionBlock(double x, double y, double w, const TextMeasurer& measure) {
  const double Wb = std::min({w * 0.8, textWidth(measure, question, 13, Weight::regular) + 28, 360.0});
  const double Hb = std::ceil(measure.height(question, std::max(Wb - 28, 1.0))) + 24;
  const Rect R{x + w - Wb, y, Wb, Hb};
  return {labPanel("question.bubble", PrecisionLabPanelStyle::bubble, R),
          labText("question", PrecisionLabTextStyle::bubble, R.insetBy(12, 10), std::string(question)),
          labButton("question.edit", B::icon, {R.maxX() - 50, R.maxY() + 4, 24, 24}, "Edit message", {}, "pencil"),
          labButton("question.copy", B::icon, {R.maxX() - 24, R.maxY() + 4, 24, 24}, "Copy message", {},
                    "doc.on.doc")};
}

std::vector<Element> sources(double x, double y, double w, const TextMeasurer& measure) {
  const double Wl = std::min(textWidth(measure, sourceLink, 12, Weight::regular) + 4, w);
  std::vector<Element> out{
      labButton("source.link", B::link, {x, y, Wl, 18}, std::string(sourceLink), std::string(sourceLink))};
  for (int i = 1; i <= 3; ++i) {
    const Rect chip{x + Wl + 8 + 21.0 * (i - 1), y + 1, 18, 16};
    if (chip.maxX() <= x + w)
      out.push_back(labButton("source." + std::to_string(i), B::chip, chip, "Source " + std::to_string(i),
                              std::to_string(i)));
  }
  return out;
}

std::vector<Element> artifact(double x, double y, double w) {
  const double Wa = std::min(w, 380.0);
  auto card = labButton("artifact", B::card, {x, y, Wa, 60}, "Open touch-targets.md", "touch-targets.md", "doc.text");
  card.detail = "Document · Click to open";
  return {std::move(card),
          labButton("artifact.download", B::icon, {x + Wa - 64, y + 17, 26, 26}, "Download touch-targets.md", {},
                    "arrow.down.to.line"),
          labButton("artifact.copy", B::icon, {x + Wa - 36, y + 17, 26, 26}, "Copy touch-targets.md", {},
                    "doc.on.doc")};
}

std::vector<Element> codeBlock(double x, double y, double w) {
  return {labPanel("code", PrecisionLabPanelStyle::code, {x, y, w, 100}),
          labText("code.language", PrecisionLabTextStyle::caption, {x + 12, y + 7, 80, 16}, std::string(codeLanguage)),
          labButton("code.copy", B::text, {x + w - 84, y + 4, 52, 22}, "Copy code", "Copy", "doc.on.doc"),
          labButton("code.expand", B::icon, {x + w - 30, y + 4, 22, 22}, "Expand code", {},
                    "arrow.up.left.and.arrow.down.right"),
          labText("code.body", PrecisionLabTextStyle::code, {x + 12, y + 36, w - 24, 56}, std::string(codeBody))};
}

std::vector<Element> answerActions(double x, double y, double w) {
  const std::tuple<const char*, const char*, const char*> actions[] = {
      {"copy", "doc.on.doc", "Copy response"},
      {"retry", "arrow.clockwise", "Retry"},
      {"good", "hand.thumbsup", "Good response"},
      {"bad", "hand.thumbsdown", "Bad response"}};
  std::vector<Element> out;
  double i = 0;
  for (const auto& [suffix, symbol, name] : actions) {
    out.push_back(labButton(std::string("answer.") + suffix, B::icon, {x + 26 * i, y, 24, 24}, name, {}, symbol));
    i += 1;
  }
  if (w - 114 >= 120)
    out.push_back(labText("answer.note", PrecisionLabTextStyle::caption, {x + 114, y + 4, w - 114, 16},
                          "Answers can be wrong. Check them."));
  return out;
}

std::vector<Element> suggestionPills(double x, double y, double w, const TextMeasurer& measure) {
  double cx = x, ry = y;
  int n = 0;
  std::vector<Element> out;
  for (const auto& s : suggestions) {
    const double Wp = std::min(std::ceil(measure.width(s, 13, Weight::regular)) + 28, w);
    if (x + w < cx + Wp) {
      ry += 40;
      cx = x;
    }
    out.push_back(labButton("suggestion." + std::to_string(n), B::pill, {cx, ry, Wp, 32}, "Suggestion: " + s, s));
    cx += Wp + 8;
    ++n;
  }
  return out;
}

std::vector<Element> composerItems(const Rect& K) {
  const double G = K.maxY() - 40;
  const Rect add{K.minX() + 10, G, 30, 30}, tools = add.offsetBy(34, 0), thinking = tools.offsetBy(34, 0);
  const Rect send{K.maxX() - 42, K.maxY() - 42, 32, 32};
  const Rect model{send.minX() - 96, send.midY() - 13, 88, 26};
  std::vector<Element> out;
  out.push_back(labPanel("composer", PrecisionLabPanelStyle::composer, K));
  out.push_back(Element{"composer.field", Element::Field{}, {K.minX() + 14, K.minY() + 10, K.width - 28, 46},
                        "Write a message…", std::nullopt, std::nullopt, "Message"});
  out.push_back(labButton("composer.add", B::icon, add, "Add files", {}, "plus"));
  out.push_back(labButton("composer.tools", B::icon, tools, "Tools", {}, "slider.horizontal.3"));
  out.push_back(labButton("composer.thinking", B::icon, thinking, "Extended thinking", {}, "clock"));
  if (model.minX() >= thinking.maxX() + 8)
    out.push_back(labButton("composer.model", B::menu, model, "Choose model", "Standard"));
  out.push_back(labButton("composer.send", B::send, send, "Send message", {}, "arrow.up"));
  return out;
}

}  // namespace PrecisionLabLayout

}  // namespace corvane
