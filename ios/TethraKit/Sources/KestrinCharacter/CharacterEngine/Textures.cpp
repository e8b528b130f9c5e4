#include "KestrinCharacter/CharacterEngine/Textures.h"

#include <cmath>
#include <numbers>

namespace kestrin {

namespace {

constexpr double PI = std::numbers::pi;

TextureLayerSpec filled(std::string name, std::string fill, double op = 1) {
  return TextureLayerSpec{std::move(name), "poly", std::move(fill), "", 1, op};
}
TextureLayerSpec stroked(std::string name, std::string kind, std::string stroke, double w, double op) {
  return TextureLayerSpec{std::move(name), std::move(kind), "", std::move(stroke), w, op};
}

void drawCell(std::vector<TexSink>& s, const TexCtx& c, std::size_t layer, const ShellCell& cell) {
  c.poly(s[layer], cell.v, cell.n);
}

// Each cell goes to the first layer whose threshold its value passes, or nowhere.
struct Band {
  double above;
  std::size_t layer;
};
template <class Value>
void bandCells(std::vector<TexSink>& s, const TexCtx& c, int n, std::initializer_list<Band> bands, Value value) {
  for (const ShellCell& cell : c.cells(n)) {
    const double f = value(cell.n);
    for (const Band& b : bands) {
      if (f > b.above) {
        drawCell(s, c, b.layer, cell);
        break;
      }
    }
  }
}

void buildHex(std::vector<TexSink>& s, const TexCtx& c) {
  for (const ShellCell& cell : c.cells(8)) drawCell(s, c, 0, cell);
}

void buildCamo(std::vector<TexSink>& s, const TexCtx& c) {
  for (const ShellCell& cell : c.cells(9)) {
    const double f = TexCtx::noise(cell.n, 3.1);
    if (f > 1.15) drawCell(s, c, 2, cell);
    else if (f > -0.1) drawCell(s, c, 0, cell);
    else if (f < -1.5) drawCell(s, c, 1, cell);
  }
}

void buildWire(std::vector<TexSink>& s, const TexCtx& c) {
  std::vector<P3> pts;
  for (int i = 1; i <= 10; ++i) {
    const double lat = 0.255 * i - 1.4;
    pts.clear();
    for (int j = 0; j <= 72; ++j) pts.push_back(TexCtx::sp(lat, 2 * PI * j / 72));
    c.line(s[1], pts, true, &s[0]);
  }
  for (int i = 0; i <= 13; ++i) {
    const double lon = 2 * PI * i / 14;
    pts.clear();
    for (int j = 0; j <= 48; ++j) pts.push_back(TexCtx::sp(PI * j / 48 - PI / 2, lon));
    c.line(s[1], pts, false, &s[0]);
  }
  for (int i : {1, 4, 7}) {
    const double lat = 0.255 * i - 1.4;
    for (int m = 0; m <= 4; ++m) c.disc(s[2], TexCtx::sp(lat, 3 * PI * m / 7), 0.03);
  }
}

void buildLava(std::vector<TexSink>& s, const TexCtx& c) {
  bandCells(s, c, 9, {{2, 3}, {1.1, 2}, {0.35, 1}, {-0.9, 0}},
            [](P3 n) { return TexCtx::noise(n, 2.6) + 0.4 * TexCtx::noise(n, 6.1); });
}

void buildNebula(std::vector<TexSink>& s, const TexCtx& c) {
  bandCells(s, c, 9, {{2.3, 2}, {1.1, 1}, {-0.4, 0}},
            [](P3 n) { return TexCtx::noise(n, 2.2) + 0.5 * TexCtx::noise(n, 5.3); });
  for (int i = 0; i <= 33; ++i) {
    c.disc(s[3], TexCtx::sp(1.4 * TexCtx::hash(4.7 * i), PI * TexCtx::hash(8.9 * i + 2)),
           0.016 * std::abs(TexCtx::hash(2.3 * i)) + 0.012);
  }
}

void buildLightning(std::vector<TexSink>& s, const TexCtx& c) {
  const double e = std::floor(8 * c.t);
  for (int i = 0; i <= 3; ++i) {
    if (TexCtx::hash(5.3 * e + 41 * i) < -0.5) continue;
    double lat = 1.3 * TexCtx::hash(7.7 * e + 13 * i);
    double lon = PI * TexCtx::hash(3.1 * e + 29 * i);
    std::vector<P3> pts = {TexCtx::sp(lat, lon)};
    for (int j = 0; j <= 6; ++j) {
      lat = TexCtx::cl(lat + 0.3 * TexCtx::hash(2.7 * e + 11 * i + j) - 0.16);
      lon = lon + 0.26 * TexCtx::hash(4.1 * e + 17 * i + j) + 0.2;
      pts.push_back(TexCtx::sp(lat, lon));
    }
    c.line(s[0], pts, false);
    c.line(s[1], pts, false);
    c.disc(s[2], pts.back(), 0.03);
  }
}

void buildPlasma(std::vector<TexSink>& s, const TexCtx& c) {
  const double a = std::sin(0.5 * c.t), b = std::cos(0.4 * c.t);
  const double t = c.t;
  bandCells(s, c, 9, {{2.3, 3}, {1.2, 2}, {0, 1}, {-1.4, 0}}, [&](P3 n) {
    return std::sin(0.9 * t + 4 * n.y) + TexCtx::noise(P3{n.x + 0.3 * a, n.y, n.z + 0.3 * b}, 2.4);
  });
}

void buildRipple(std::vector<TexSink>& s, const TexCtx& c) {
  std::vector<P3> pts;
  for (int i = 0; i <= 11; ++i) {
    pts.clear();
    for (int j = 0; j <= 64; ++j) {
      const double cc = PI * j / 64;
      const double lat = TexCtx::cl(0.24 * i - 1.32 + 0.11 * std::sin(0.6 * i + 2 * c.t + 6 * cc));
      pts.push_back(TexCtx::sp(lat, 2 * cc));
    }
    c.line(s[1], pts, true, &s[0]);
  }
  for (int i = 0; i <= 15; ++i) {
    pts.clear();
    for (int j = 0; j <= 36; ++j) {
      const double lat = 2.8 * j / 36 - 1.4;
      const double lon = 2 * PI * i / 16 + 0.09 * std::sin(1.7 * c.t + 4 * lat);
      pts.push_back(TexCtx::sp(lat, lon));
    }
    c.line(s[1], pts, false, &s[0]);
  }
}

void buildStrobe(std::vector<TexSink>& s, const TexCtx& c) {
  for (int i = 0; i <= 10; ++i) {
    const double lat = 0.255 * i - 1.35;
    for (int j = 0; j <= 14; ++j) {
      const double lon = 2 * PI * j / 15;
      const double v = std::sin(4 * c.t + 0.9 * i + 0.6 * j);
      const std::size_t layer = v > 0.7 ? 2 : v > 0 ? 1 : 0;
      c.quad(s[layer], TexCtx::Rect{lat, lon, 0.115, 0.185});
    }
  }
}

}  // namespace

const std::vector<TextureSpec>& TEXTURES() {
  static const std::vector<TextureSpec> rows = {
      {"none", "None", "", {}, {}},
      {"hex", "Hex", "#d8201c", {stroked("Lines", "poly", "#0b0d10", 0.9, 1)}, buildHex},
      {"camo",
       "Camo",
       "#3f4636",
       {filled("Mid", "#5e6a46"), filled("Shadow", "#20241b"), filled("Sand", "#8c8b63")},
       buildCamo},
      {"wire",
       "Wire",
       "#0b1a22",
       {stroked("Far side", "line", "#1f6e78", 0.9, 0.55), stroked("Grid", "line", "#3be0ce", 1.1, 1),
        filled("Nodes", "#3be0ce", 0.9)},
       buildWire},
      {"lava",
       "Lava",
       "#1a0d0a",
       {filled("Crust", "#31160f"), filled("Ember", "#b3300f"), filled("Flow", "#f2892b"), filled("Core", "#ffe28a")},
       buildLava},
      {"nebula",
       "Nebula",
       "#0b0a1c",
       {filled("Deep", "#2b1c4a", 0.9), filled("Cloud", "#7b3e8f", 0.75), filled("Glow", "#d96ba0", 0.6),
        filled("Stars", "#fff6d8")},
       buildNebula},
      {"lightning",
       "Lightning",
       "#0a0a14",
       {stroked("Glow", "line", "#3b4e8f", 5, 0.55), stroked("Bolt", "line", "#cfe0ff", 1.6, 1),
        filled("Strike", "#ffffff")},
       buildLightning},
      {"plasma",
       "Plasma",
       "#12002a",
       {filled("Deep", "#3b0f6b"), filled("Mid", "#8b1e8c"), filled("Hot", "#e0457b"), filled("Core", "#ffd166")},
       buildPlasma},
      {"ripple",
       "Ripple grid",
       "#08131c",
       {stroked("Far side", "line", "#1c4e66", 1, 0.6), stroked("Grid", "line", "#5cd2f0", 1.3, 1)},
       buildRipple},
      {"strobe",
       "Strobe",
       "#0b0b0f",
       {filled("Off", "#1e2228"), filled("Dim", "#6e7a88"), filled("Lit", "#f5f8fa")},
       buildStrobe},
  };
  return rows;
}

const std::map<std::string, const TextureSpec*, std::less<>>& TEXTURE_BY_ID() {
  static const std::map<std::string, const TextureSpec*, std::less<>> byId = [] {
    std::map<std::string, const TextureSpec*, std::less<>> m;
    for (const TextureSpec& t : TEXTURES()) m.emplace(t.id, &t);
    return m;
  }();
  return byId;
}

}  // namespace kestrin
