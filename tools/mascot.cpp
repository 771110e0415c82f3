#include "tools/mascot.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace mascot {

namespace {

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
double Length(Vec v) { return std::hypot(v.x, v.y); }

Vec Rotate(Vec v, double radians) {
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

Rgb Mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb Scale(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }

// Coverage of a pixel by a shape whose signed distance (pixels, negative inside) is d: a
// one-pixel ramp gives antialiased edges without supersampling.
double Coverage(double d) { return Clamp01(0.5 - d); }

double SoftCoverage(double d, double width) { return Clamp01(0.5 - d / width); }

// Distance to an ellipse, close to exact near its outline (which is all the ramp needs).
double EllipseDistance(Vec p, Vec centre, Vec radii) {
  const Vec q = p - centre;
  const double k0 = std::hypot(q.x / radii.x, q.y / radii.y);
  const double k1 = std::hypot(q.x / (radii.x * radii.x), q.y / (radii.y * radii.y));
  if (k1 == 0) return -std::min(radii.x, radii.y);
  return k0 * (k0 - 1) / k1;
}

double CapsuleDistance(Vec p, Vec a, Vec b, double radius) {
  const Vec pa = p - a;
  const Vec ba = b - a;
  const double h = Clamp01((pa.x * ba.x + pa.y * ba.y) / (ba.x * ba.x + ba.y * ba.y));
  return Length(pa - Vec{ba.x * h, ba.y * h}) - radius;
}

// A stroke along the lower part of a circle (a smile), with round ends.
double SmileDistance(Vec p, Vec centre, double radius, double halfAngle, double width) {
  const Vec q = p - centre;
  const double angle = std::atan2(q.x, q.y);  // 0 straight down
  if (std::abs(angle) <= halfAngle) return std::abs(Length(q) - radius) - width / 2;
  const double side = angle < 0 ? -1.0 : 1.0;
  const Vec end{centre.x + side * radius * std::sin(halfAngle),
                centre.y + radius * std::cos(halfAngle)};
  return Length(p - end) - width / 2;
}

// Direction to the light (upper left, towards the viewer) and the specular exponent.
constexpr double kLightX = -0.45;
constexpr double kLightY = -0.62;
constexpr double kLightZ = 0.64;
constexpr double kShininess = 48;

// A lit sphere-like shading for an ellipse: light from the upper left, a soft highlight.
Rgb ShadeBall(Rgb base, Vec p, Vec centre, Vec radii, double highlight) {
  const double qx = (p.x - centre.x) / radii.x;
  const double qy = (p.y - centre.y) / radii.y;
  const double z = std::sqrt(std::max(0.0, 1 - qx * qx - qy * qy));
  const double n = std::sqrt(qx * qx + qy * qy + z * z) + 1e-9;
  const double lx = kLightX;
  const double ly = kLightY;
  const double lz = kLightZ;
  const double diffuse = std::max(0.0, (qx * lx + qy * ly + z * lz) / n);
  // Blinn half vector between the light and a viewer straight in front.
  const double hx = lx;
  const double hy = ly;
  const double hz = lz + 1;
  const double hn = std::sqrt(hx * hx + hy * hy + hz * hz);
  const double specular =
      std::pow(std::max(0.0, (qx * hx + qy * hy + z * hz) / (n * hn)), kShininess);
  Rgb c = Scale(base, 0.58 + 0.52 * diffuse);
  c = Mix(c, Rgb{255, 255, 255}, specular * highlight);
  return {std::min(c.r, 255.0), std::min(c.g, 255.0), std::min(c.b, 255.0)};
}

const Rgb kOutline{84, 44, 30};
const Rgb kBody{255, 148, 72};
const Rgb kFeet{232, 112, 52};
const Rgb kBelly{255, 226, 178};
const Rgb kEye{44, 28, 24};
const Rgb kWhite{255, 255, 255};
const Rgb kCheek{255, 104, 122};
const Rgb kStem{78, 136, 54};
const Rgb kLeaf{112, 196, 78};

// The parts, in mascot units. Both the raster drawing and the SVG read them, so the two
// cannot drift apart.
constexpr Vec kStemFrom{0, -170};
constexpr Vec kStemTo{8, -236};
constexpr double kStemRadius = 8;
constexpr double kStemOutline = 5;
constexpr Vec kLeafRadii{44, 19};
constexpr double kLeafAngle = 0.55;  // radians, each leaf turned away from the stem
constexpr double kLeafOutline = 5;
constexpr double kLeafHighlight = 0.35;
constexpr double kVeinHalfLength = 34;
constexpr double kVeinHalfWidth = 1.6;
constexpr Vec kFootRadii{62, 30};
constexpr double kFootOutline = 6;
constexpr double kFootHighlight = 0.2;
constexpr Vec kBodyRadii{204, 184};
constexpr double kBodyOutline = 7;
constexpr double kBodyHighlight = 0.55;
constexpr Vec kBellyCentre{0, 74};
constexpr Vec kBellyRadii{124, 88};
constexpr double kBellySoftness = 10;
constexpr double kBellyFlatness = 0.45;
constexpr Vec kCheekRadii{34, 20};
constexpr double kCheekOpacity = 0.55;
constexpr double kCheekSoftness = 12;
constexpr Vec kEyeRadii{25, 36};
constexpr Vec kEyeHighlight{-8, -14};
constexpr double kEyeHighlightRadius = 10;
constexpr Vec kEyeGlint{7, 12};
constexpr double kEyeGlintRadius = 4.5;
constexpr double kClosedEyeRadius = 24;
constexpr double kClosedEyeHalfAngle = 1.1;
constexpr Vec kMouthCentre{0, 16};
constexpr double kMouthRadius = 32;
constexpr double kMouthHalfAngle = 0.95;
constexpr double kStrokeWidth = 8;

Vec LeafCentre(double side) { return {8 + side * 40, side > 0 ? -244.0 : -250.0}; }
Vec FootCentre(double side) { return {side * 96, 184}; }
Vec CheekCentre(double side) { return {side * 124, 34}; }
Vec EyeCentre(double side) { return {side * 72, -20}; }

}  // namespace

Paint DrawMascot(const Pose& pose, Vec world, const Hinting& hinting) {
  Paint paint;
  const double unit = pose.scale;

  if (pose.shadow) {
    const double shrink = 1 - pose.hop / 420;
    const Vec radii{170 * unit * shrink, 24 * unit * shrink};
    const double d = EllipseDistance(world, pose.ground + Vec{0, 4 * unit}, radii);
    paint.Over(Rgb{120, 120, 130}, 0.32 * SoftCoverage(d, 22 * unit) * shrink);
  }

  // World to mascot units: undo the hop, the lean about the feet, and the squash.
  Vec p = world - (pose.ground - Vec{0, pose.hop});
  p = Rotate(p, -pose.tilt);
  p = {p.x / (unit * pose.stretchX), p.y / (unit * pose.stretchY)};
  p = p + Vec{0, kGroundY};
  // Distances below are in mascot units; this turns them back into pixels for the ramps.
  const double px = unit * std::min(pose.stretchX, pose.stretchY);
  // Widths in mascot units, held to the hinting's minimum in pixels.
  const auto outline = [&](double width) { return std::max(width, hinting.minOutlinePx / px); };
  const auto stroke = [&](double width) { return std::max(width, hinting.minStrokePx / px); };
  const double shine = hinting.shine ? 1.0 : 0.0;
  auto fill = [&](double d, Rgb colour) { paint.Over(colour, Coverage(d * px)); };
  auto outlined = [&](double d, double width, Rgb colour) {
    paint.Over(kOutline, Coverage((d - outline(width)) * px));
    paint.Over(colour, Coverage(d * px));
  };

  // Sprout behind the body.
  outlined(CapsuleDistance(p, kStemFrom, kStemTo, kStemRadius), kStemOutline, kStem);
  for (const double side : {-1.0, 1.0}) {
    const Vec local = Rotate(p - LeafCentre(side), side * kLeafAngle);
    const double d = EllipseDistance(local, {0, 0}, kLeafRadii);
    paint.Over(kOutline, Coverage((d - outline(kLeafOutline)) * px));
    paint.Over(ShadeBall(kLeaf, local, {0, 0}, kLeafRadii, kLeafHighlight * shine),
               Coverage(d * px));
    // The leaf's middle vein.
    if (hinting.leafVeins && std::abs(local.y) < 2.2 && std::abs(local.x) < kVeinHalfLength) {
      paint.Over(Mix(kLeaf, kStem, 0.7), Coverage((std::abs(local.y) - kVeinHalfWidth) * px));
    }
  }

  for (const double side : {-1.0, 1.0}) {
    const double d = EllipseDistance(p, FootCentre(side), kFootRadii);
    paint.Over(kOutline, Coverage((d - outline(kFootOutline)) * px));
    paint.Over(ShadeBall(kFeet, p, FootCentre(side), kFootRadii, kFootHighlight * shine),
               Coverage(d * px));
  }

  const double body = EllipseDistance(p, {0, 0}, kBodyRadii);
  paint.Over(kOutline, Coverage((body - outline(kBodyOutline)) * px));
  if (body < 1 / px) {
    // The belly is a softer, lighter patch inside the body, shaded with it.
    const Rgb skin = ShadeBall(kBody, p, {0, 0}, kBodyRadii, kBodyHighlight * shine);
    if (hinting.belly) {
      const double belly = EllipseDistance(p, kBellyCentre, kBellyRadii);
      const Rgb bellySkin = Mix(ShadeBall(kBelly, p, {0, 0}, kBodyRadii, kBodyHighlight * shine),
                                kBelly, kBellyFlatness);
      paint.Over(Mix(skin, bellySkin, SoftCoverage(belly, kBellySoftness)), Coverage(body * px));
    } else {
      paint.Over(skin, Coverage(body * px));
    }

    if (hinting.cheeks) {
      for (const double side : {-1.0, 1.0}) {
        const double cheek = EllipseDistance(p, CheekCentre(side), kCheekRadii);
        paint.Over(kCheek, kCheekOpacity * SoftCoverage(cheek, kCheekSoftness));
      }
    }

    const double k = hinting.eyeScale;
    for (const double side : {-1.0, 1.0}) {
      const Vec eye = EyeCentre(side);
      if (pose.blink) {
        fill(SmileDistance(p, eye - Vec{0, 14}, kClosedEyeRadius, kClosedEyeHalfAngle,
                           stroke(kStrokeWidth)),
             kEye);
      } else {
        fill(EllipseDistance(p, eye, {kEyeRadii.x * k, kEyeRadii.y * k}), kEye);
        if (hinting.eyeHighlights) {
          fill(Length(p - (eye + Vec{kEyeHighlight.x * k, kEyeHighlight.y * k})) -
                   kEyeHighlightRadius * k,
               kWhite);
          fill(Length(p - (eye + Vec{kEyeGlint.x * k, kEyeGlint.y * k})) - kEyeGlintRadius * k,
               kWhite);
        }
      }
    }
    fill(SmileDistance(p, kMouthCentre, kMouthRadius, kMouthHalfAngle, stroke(kStrokeWidth)), kEye);
  }
  return paint;
}

namespace {

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

std::string Hex(Rgb c) {
  const auto byte = [](double v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
  };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
  return text;
}

std::string Ellipse(Vec centre, Vec radii, const std::string& paint) {
  return "<ellipse cx=\"" + Number(centre.x) + "\" cy=\"" + Number(centre.y) + "\" rx=\"" +
         Number(radii.x) + "\" ry=\"" + Number(radii.y) + "\" " + paint + "/>\n";
}

// An arc of the lower part of a circle from one end to the other through its lowest point.
std::string Smile(Vec centre, double radius, double halfAngle) {
  const double dx = radius * std::sin(halfAngle);
  const double y = centre.y + radius * std::cos(halfAngle);
  return "<path d=\"M" + Number(centre.x - dx) + " " + Number(y) + "A" + Number(radius) + " " +
         Number(radius) + " 0 0 0 " + Number(centre.x + dx) + " " + Number(y) +
         "\" fill=\"none\" stroke=\"" + Hex(kEye) + "\" stroke-width=\"" + Number(kStrokeWidth) +
         "\" stroke-linecap=\"round\"/>\n";
}

// ShadeBall as two gradients in the unit circle, mapped onto the ball by `placement`: the
// diffuse light as a radial gradient focused where the surface faces the light, its stops
// sampled from ShadeBall along the ray through the centre (where the match is exact), and
// the specular highlight as a white spot of falling opacity laid over it.
struct BallGradients {
  std::string defs;
  std::string diffuse;  // fill="url(#...)"
  std::string specular;
};

BallGradients BallGradient(const std::string& id, Rgb base, double highlight,
                           const std::string& placement, double flatness = 0) {
  BallGradients ball;
  ball.diffuse = "fill=\"url(#" + id + ")\"";
  ball.defs += "<radialGradient id=\"" + id +
               "\" gradientUnits=\"userSpaceOnUse\" cx=\"0\" cy=\"0\" r=\"1\" fx=\"" +
               Number(kLightX) + "\" fy=\"" + Number(kLightY) + "\" gradientTransform=\"" +
               placement + "\">\n";
  const double focal = std::hypot(kLightX, kLightY);
  const Vec far{-kLightX / focal, -kLightY / focal};
  constexpr int kStops = 12;
  for (int i = 0; i <= kStops; ++i) {
    const double t = static_cast<double>(i) / kStops;
    const Vec q{kLightX + t * (far.x - kLightX), kLightY + t * (far.y - kLightY)};
    const Rgb c = Mix(ShadeBall(base, q, {0, 0}, {1, 1}, 0), base, flatness);
    ball.defs += "  <stop offset=\"" + Number(t) + "\" stop-color=\"" + Hex(c) + "\"/>\n";
  }
  ball.defs += "</radialGradient>\n";
  if (highlight > 0) {
    const double hn = std::hypot(kLightX, kLightY, kLightZ + 1);
    const Vec spot{kLightX / hn, kLightY / hn};
    constexpr double kSpread = 0.4;  // beyond this angle from the spot, cos^48 is below 2 %
    ball.specular = "fill=\"url(#" + id + "-spot)\"";
    ball.defs += "<radialGradient id=\"" + id + "-spot\" gradientUnits=\"userSpaceOnUse\" cx=\"" +
                 Number(spot.x) + "\" cy=\"" + Number(spot.y) + "\" r=\"" + Number(kSpread) +
                 "\" gradientTransform=\"" + placement + "\">\n";
    for (int i = 0; i <= 8; ++i) {
      const double t = i / 8.0;
      const double opacity = i == 8 ? 0 : highlight * std::pow(std::cos(t * kSpread), kShininess);
      ball.defs += "  <stop offset=\"" + Number(t) + "\" stop-color=\"#ffffff\" stop-opacity=\"" +
                   Number(opacity) + "\"/>\n";
    }
    ball.defs += "</radialGradient>\n";
  }
  return ball;
}

std::string Scale(Vec radii) { return "scale(" + Number(radii.x) + " " + Number(radii.y) + ")"; }
std::string Translate(Vec at) { return "translate(" + Number(at.x) + " " + Number(at.y) + ")"; }
Vec Grow(Vec radii, double by) { return {radii.x + by, radii.y + by}; }

}  // namespace

std::string StandingSvg(double margin) {
  const double side = (kBottom - kTop) + 2 * margin;
  std::string defs;
  std::string body;
  const std::string outline = "fill=\"" + Hex(kOutline) + "\"";

  // Sprout: the stem as a round-capped line over a wider one for its outline.
  const auto line = [&](double width, Rgb colour) {
    return "<line x1=\"" + Number(kStemFrom.x) + "\" y1=\"" + Number(kStemFrom.y) + "\" x2=\"" +
           Number(kStemTo.x) + "\" y2=\"" + Number(kStemTo.y) + "\" stroke=\"" + Hex(colour) +
           "\" stroke-width=\"" + Number(width) + "\" stroke-linecap=\"round\"/>\n";
  };
  body += line(2 * (kStemRadius + kStemOutline), kOutline);
  body += line(2 * kStemRadius, kStem);

  const BallGradients leaf = BallGradient("leaf", kLeaf, kLeafHighlight, Scale(kLeafRadii));
  defs += leaf.defs;
  for (const double s : {-1.0, 1.0}) {
    // DrawMascot turns the point by +angle into the leaf's frame, so the leaf turns by -angle.
    const double degrees = -s * kLeafAngle * 180 / std::numbers::pi;
    body += "<g transform=\"" + Translate(LeafCentre(s)) + " rotate(" + Number(degrees) + ")\">\n";
    body += Ellipse({0, 0}, Grow(kLeafRadii, kLeafOutline), outline);
    body += Ellipse({0, 0}, kLeafRadii, leaf.diffuse);
    body += Ellipse({0, 0}, kLeafRadii, leaf.specular);
    body += "<line x1=\"" + Number(-kVeinHalfLength) + "\" y1=\"0\" x2=\"" +
            Number(kVeinHalfLength) + "\" y2=\"0\" stroke=\"" + Hex(Mix(kLeaf, kStem, 0.7)) +
            "\" stroke-width=\"" + Number(2 * kVeinHalfWidth) + "\"/>\n</g>\n";
  }

  for (const double s : {-1.0, 1.0}) {
    const std::string id = s < 0 ? "foot-left" : "foot-right";
    const BallGradients foot =
        BallGradient(id, kFeet, kFootHighlight, Translate(FootCentre(s)) + " " + Scale(kFootRadii));
    defs += foot.defs;
    body += Ellipse(FootCentre(s), Grow(kFootRadii, kFootOutline), outline);
    body += Ellipse(FootCentre(s), kFootRadii, foot.diffuse);
    body += Ellipse(FootCentre(s), kFootRadii, foot.specular);
  }

  // The belly takes the body's shading, flattened towards its own colour, with a soft edge.
  const BallGradients skin = BallGradient("body", kBody, kBodyHighlight, Scale(kBodyRadii));
  const BallGradients belly = BallGradient("belly", kBelly, 0, Scale(kBodyRadii), kBellyFlatness);
  defs += skin.defs + belly.defs;
  // A blur of deviation 0.4 w spreads an edge about as far as a linear ramp w wide.
  const auto blur = [](const std::string& id, double ramp) {
    return "<filter id=\"" + id +
           "\" x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\"><feGaussianBlur "
           "stdDeviation=\"" +
           Number(0.4 * ramp) + "\"/></filter>\n";
  };
  defs += blur("belly-edge", kBellySoftness) + blur("cheek-edge", kCheekSoftness);
  body += Ellipse({0, 0}, Grow(kBodyRadii, kBodyOutline), outline);
  body += Ellipse({0, 0}, kBodyRadii, skin.diffuse);
  body += Ellipse(kBellyCentre, kBellyRadii, belly.diffuse + " filter=\"url(#belly-edge)\"");
  body += Ellipse({0, 0}, kBodyRadii, skin.specular);
  for (const double s : {-1.0, 1.0}) {
    body += Ellipse(CheekCentre(s), kCheekRadii,
                    "fill=\"" + Hex(kCheek) + "\" fill-opacity=\"" + Number(kCheekOpacity) +
                        "\" filter=\"url(#cheek-edge)\"");
  }

  for (const double s : {-1.0, 1.0}) {
    const Vec eye = EyeCentre(s);
    body += Ellipse(eye, kEyeRadii, "fill=\"" + Hex(kEye) + "\"");
    const std::string white = "fill=\"" + Hex(kWhite) + "\"";
    body += Ellipse(eye + kEyeHighlight, {kEyeHighlightRadius, kEyeHighlightRadius}, white);
    body += Ellipse(eye + kEyeGlint, {kEyeGlintRadius, kEyeGlintRadius}, white);
  }
  body += Smile(kMouthCentre, kMouthRadius, kMouthHalfAngle);

  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         Number(side) + "\" height=\"" + Number(side) + "\" viewBox=\"" + Number(-side / 2) + " " +
         Number(kTop - margin) + " " + Number(side) + " " + Number(side) + "\">\n<defs>\n" + defs +
         "</defs>\n" + body + "</svg>\n";
}

}  // namespace mascot
