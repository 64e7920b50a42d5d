#include "PlimoMac/Shell/Motion.h"

#include "PlimoMac/Shell/MotionPreference.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

namespace plimo::motion {

namespace {

// A spring of unit mass: stiffness (2π / response)², damping 4π·ζ / response,
// released at 0 towards 1 at rest. Returns position and velocity (per second).
std::pair<double, double> springState(double response, double zeta, double t) {
  const double omega = 2 * std::numbers::pi / response;
  if (zeta < 1 - 1e-9) {
    const double decay = zeta * omega;
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    const double envelope = std::exp(-decay * t);
    const double c = std::cos(omegaD * t);
    const double s = std::sin(omegaD * t);
    return {1 - envelope * (c + decay / omegaD * s), envelope * omega * omega / omegaD * s};
  }
  if (zeta <= 1 + 1e-9) {
    const double envelope = std::exp(-omega * t);
    return {1 - envelope * (1 + omega * t), omega * omega * t * envelope};
  }
  const double root = omega * std::sqrt(zeta * zeta - 1);
  const double r1 = -zeta * omega + root;
  const double r2 = -zeta * omega - root;
  const double e1 = std::exp(r1 * t);
  const double e2 = std::exp(r2 * t);
  return {1 + (r2 * e1 - r1 * e2) / (r1 - r2), r1 * r2 * (e1 - e2) / (r1 - r2)};
}

// Within this share of the distance, a spring counts as arrived.
constexpr double kSettled = 0.001;
constexpr double kLongest = 10.0;  // seconds: a spring slower than this is cut off
// Qt 6.4 holds at most ten pieces of a spline (it writes past its arrays
// beyond that). Ten placed closer together early, where a spring bends
// most, stay within a few thousandths of the spring.
constexpr int kSegments = 10;
constexpr double kKnotBunching = 1.6;

double sane(double value, double fallback) { return std::isfinite(value) && value > 0 ? value : fallback; }

}  // namespace

double springPosition(double response, double dampingFraction, double seconds) {
  if (seconds <= 0) return 0;
  return springState(sane(response, 0.55), sane(dampingFraction, 1), seconds).first;
}

SpringShape springShape(double response, double dampingFraction) {
  response = sane(response, 0.55);
  const double zeta = sane(dampingFraction, 1);
  // The last millisecond at which the spring is still further than the
  // tolerance from its end.
  double settle = 0;
  for (int ms = 1; ms <= kLongest * 1000; ++ms) {
    const double t = ms / 1000.0;
    if (std::abs(1 - springState(response, zeta, t).first) >= kSettled) settle = t;
  }
  settle = std::max(settle + 0.001, 0.016);

  SpringShape shape;
  shape.durationMs = static_cast<int>(std::lround(settle * 1000));
  const double total = shape.durationMs / 1000.0;
  // Each piece is the cubic Hermite curve through the spring's positions and
  // velocities at its ends; with its x control points at the thirds, x runs
  // evenly along the piece and its y control points lie a third of the way
  // in from each end along the tangents.
  double x0 = 0;
  auto [y0, v0] = springState(response, zeta, 0);
  for (int i = 1; i <= kSegments; ++i) {
    const double x1 = std::pow(static_cast<double>(i) / kSegments, kKnotBunching);
    auto [y1, v1] = springState(response, zeta, x1 * total);
    if (i == kSegments) y1 = 1;
    const double h = x1 - x0;
    // Velocity per second, as slope per share of the duration.
    const double slope0 = v0 * total;
    const double slope1 = v1 * total;
    const double points[] = {x0 + h / 3, y0 + slope0 * h / 3, x1 - h / 3, y1 - slope1 * h / 3, x1, y1};
    shape.bezierSpline.insert(shape.bezierSpline.end(), std::begin(points), std::end(points));
    x0 = x1;
    y0 = y1;
    v0 = v1;
  }
  return shape;
}

std::vector<double> bezierSpline(Curve curve) {
  switch (curve) {
    case Curve::linear: return {1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3, 1, 1};
    case Curve::easeIn: return {0.42, 0, 1, 1, 1, 1};
    case Curve::easeOut: return {0, 0, 0.58, 1, 1, 1};
    case Curve::easeInOut: return {0.42, 0, 0.58, 1, 1, 1};
  }
  return {};
}

}  // namespace plimo::motion

namespace plimo {

namespace {

QVariantList toList(const std::vector<double>& values) {
  QVariantList list;
  list.reserve(static_cast<qsizetype>(values.size()));
  for (double value : values) list.append(value);
  return list;
}

}  // namespace

bool Motion::reduced() const { return motion::reduced(); }

void Motion::setReduced(bool reduce) {
  if (reduce == motion::reduced()) return;
  motion::setReduced(reduce);
  emit reducedChanged();
}

QVariantList Motion::curve(const QString& name) {
  using motion::Curve;
  const Curve named = name == QLatin1String("easeIn")      ? Curve::easeIn
                      : name == QLatin1String("easeOut")   ? Curve::easeOut
                      : name == QLatin1String("easeInOut") ? Curve::easeInOut
                                                           : Curve::linear;
  return toList(motion::bezierSpline(named));
}

int Motion::ms(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  return static_cast<int>(std::lround(seconds * 1000));
}

QVariantMap Motion::spring(double response, double dampingFraction) {
  // A list's rows each ask for the same few springs: each is worked out once.
  static std::map<std::pair<double, double>, QVariantMap> shapes;
  auto found = shapes.find({response, dampingFraction});
  if (found == shapes.end()) {
    const motion::SpringShape shape = motion::springShape(response, dampingFraction);
    QVariantMap entry{{QStringLiteral("duration"), shape.durationMs},
                      {QStringLiteral("curve"), toList(shape.bezierSpline)}};
    found = shapes.emplace(std::make_pair(response, dampingFraction), entry).first;
  }
  return found->second;
}

}  // namespace plimo
