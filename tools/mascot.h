// The mascot "Pellimo", drawn from shapes (ellipses, capsules, arcs) by signed distance, so
// one description serves the sample animation at 887 x 928 and the icons down to 16 x 16.

#pragma once

#include <algorithm>
#include <string>

namespace mascot {

struct Vec {
  double x = 0;
  double y = 0;
};

struct Rgb {
  double r = 0;
  double g = 0;
  double b = 0;
};

// Premultiplied colour with coverage; layers are put over it back to front.
struct Paint {
  Rgb colour;
  double alpha = 0;

  void Over(Rgb c, double a) {
    if (a <= 0) return;
    a = std::min(a, 1.0);
    colour = {c.r * a + colour.r * (1 - a), c.g * a + colour.g * (1 - a),
              c.b * a + colour.b * (1 - a)};
    alpha = a + alpha * (1 - a);
  }
};

inline double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

struct Pose {
  Vec ground;       // world point under the middle of the feet
  double tilt = 0;  // radians, positive leans right
  double hop = 0;   // world pixels above the ground
  double stretchX = 1;
  double stretchY = 1;
  double scale = 1;  // world pixels per mascot unit
  bool blink = false;
  bool shadow = true;
};

// What changes when the mascot is drawn only a few pixels tall: strokes thinner than a pixel
// fade into a smear and small eyes into a grey blot, so they are held to a minimum width in
// pixels, the eyes drawn larger, and details that cannot show are left out. The defaults
// change nothing, so the sample animation stays as drawn.
struct Hinting {
  double minOutlinePx = 0;  // outlines of body, feet, sprout and leaves
  double minStrokePx = 0;   // the smile and closed eyes
  double eyeScale = 1;      // eye size and spacing of the eye highlights
  bool eyeHighlights = true;
  bool shine = true;  // the specular spots on body, feet and leaves
  bool leafVeins = true;
  bool cheeks = true;
  bool belly = true;
};

// Extent of the mascot in its own units (body centre at the origin, y down, feet on y = 212),
// outlines included: what an icon must fit.
constexpr double kLeft = -211;
constexpr double kRight = 211;
constexpr double kTop = -282;
constexpr double kBottom = 220;
constexpr double kGroundY = 212;

// Colour and coverage of the mascot (and its shadow) at world point `world` for `pose`.
Paint DrawMascot(const Pose& pose, Vec world, const Hinting& hinting = {});

// The mascot standing, unhinted and without shadow, as an SVG document: a square view box
// with `margin` mascot units around the figure; shapes and outlines as DrawMascot draws
// them, the shading as gradients sampled from the same light, the soft edges as blurs.
std::string StandingSvg(double margin);

}  // namespace mascot
