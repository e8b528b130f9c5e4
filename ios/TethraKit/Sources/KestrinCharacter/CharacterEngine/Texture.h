#pragma once
// Procedural textures are authored on the unit sphere and drawn on a thin
// shell just proud of the body: this maps sphere points onto the body's own
// outline and depth, turns and projects them, and offers the authoring kit
// the texture builders use: the Goldberg cell shell, a smooth noise, a hash,
// a latitude/longitude point and four primitives that cull what faces away.
#include <cstdint>
#include <optional>
#include <vector>

#include "KestrinCharacter/CharacterEngine/Math.h"
#include "KestrinCharacter/CharacterEngine/Types.h"

namespace kestrin {

inline constexpr double PHI = 1.618033988749895;
// How far the texture shell stands out from the body surface.
inline constexpr double SHELL_PROUD = 1.09;
// The finest shell a texture may ask for: the density is a decoded number, and
// a large one would build and keep millions of cells.
inline constexpr int SHELL_MAX_SUBDIVISION = 64;

const std::vector<P3>& ICO_V();

struct ShellCell {
  P3 n;               // centre on the unit sphere, also the outward normal
  std::vector<P3> v;  // corners, counter-clockwise about n seen from outside
};

// The Goldberg shell of subdivision n (2 when n < 3), 10·m² + 2 cells, cached.
const std::vector<ShellCell>& goldbergShell(int n);
std::size_t shellCacheSize();

// Projected runs of one texture layer.
struct TexSink {
  std::vector<double> pts;
  std::vector<int> ends;
  std::optional<Outline> outline() const;
};

struct TexCtx {
  double t = 0;  // seconds
  Quat q;
  double persp = 1;
  std::vector<double> rim;  // non-empty
  double rk = SHELL_PROUD;
  double bx = 1;
  double by = 1;
  double sz = 1;
  double density = 1;

  // The shell of round(density × n); below 3 the 42-cell shell, above the cap the cap.
  const std::vector<ShellCell>& cells(int n) const;
  static P3 sp(double lat, double lon);
  static double noise(const P3& p, double f);
  static double hash(double x);
  static double cl(double x);

  void poly(TexSink& sink, const std::vector<P3>& pts, const std::optional<P3>& centre = std::nullopt) const;
  void line(TexSink& sink, const std::vector<P3>& pts, bool closed, TexSink* back = nullptr) const;
  void disc(TexSink& sink, const P3& centre, double radius) const;
  struct Rect {
    double lat, lon, halfLat, halfLon;
  };
  void quad(TexSink& sink, const Rect& rect) const;

  // Internal, exposed for tests.
  double outlineRadius(const P3& s) const;
  double facing(const P3& s) const;
  P2 screen(const P3& s) const;
};

}  // namespace kestrin
