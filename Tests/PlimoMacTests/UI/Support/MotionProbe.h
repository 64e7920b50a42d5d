#pragma once

// Follows a transition of the window on the stepped animation clock and
// checks it against the motion it should have.
//
// A test triggers the transition through real input, then hands the probe
// the motion's timing (a spring by response and damping fraction, or a
// named curve over some seconds) and the values to follow (an item's
// opacity, its place in the window, a list's offset...), each with the two
// states it moves between. The probe steps the clock in small frames from
// the trigger until well past the motion's end, reads every value on every
// frame, and saves a picture of the window midway. The checks then say
// whether each value started where it was, was between its two states
// midway, got half of its way at the time the motion does (within 20 %, so
// a slower spring or another curve shows), and rests at its end once the
// motion is over; or, with motion reduced, that it went there at once.
//
//   SteppedAnimations clock(window);
//   MotionProbe probe(clock, window);
//   QTest::mouseClick(...);
//   const auto traces = probe.run(MotionTiming::spring(0.34, 0.9),
//                                 {{"screen: opacity", propertyOf(screen, "opacity"), 0, 1},
//                                  {"screen: top", sceneYOf(screen), 800, 0}},
//                                 "now-playing-opens");
//   for (const auto& trace : traces) EXPECT_TRUE(movedWith(trace, MotionTiming::spring(0.34, 0.9)));

#include "PlimoMac/Shell/Motion.h"
#include "Support/SteppedAnimations.h"
#include "TestMain/TestPaths.h"

#include <QEasingCurve>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace plimo::test {

// How a motion runs in time: the share of its way it has gone after some
// seconds (0 at the start, 1 at the end; a spring passes 1 and comes back),
// and the time after which it rests at its end.
struct MotionTiming {
  std::string name;
  std::function<double(double seconds)> progress;
  double seconds = 0;

  // A spring as the window's Spring runs it: it rests once it stays within
  // a thousandth of its way from the end.
  static MotionTiming spring(double response, double dampingFraction) {
    std::ostringstream name;
    name << "spring " << response << " s / " << dampingFraction;
    return {name.str(),
            [=](double t) { return motion::springPosition(response, dampingFraction, t); },
            motion::springShape(response, dampingFraction).durationMs / 1000.0};
  }
  // A named curve ("easeOut", "easeIn", "easeInOut", "linear") over
  // `seconds`, as the window's Eased runs it.
  static MotionTiming eased(const std::string& curve, double seconds) {
    QEasingCurve shape(QEasingCurve::BezierSpline);
    const QVariantList points = Motion::curve(QString::fromStdString(curve));
    for (qsizetype i = 0; i + 5 < points.size(); i += 6)
      shape.addCubicBezierSegment(QPointF(points[i].toDouble(), points[i + 1].toDouble()),
                                  QPointF(points[i + 2].toDouble(), points[i + 3].toDouble()),
                                  QPointF(points[i + 4].toDouble(), points[i + 5].toDouble()));
    std::ostringstream name;
    name << curve << " " << seconds << " s";
    return {name.str(),
            [=](double t) { return t >= seconds ? 1.0 : t <= 0 ? 0.0 : shape.valueForProgress(t / seconds); },
            seconds};
  }

  // The first time, in seconds, at which the motion has gone `share` of its way.
  double reaches(double share) const {
    for (int tenth = 0; tenth <= seconds * 10000; ++tenth)
      if (progress(tenth / 10000.0) >= share) return tenth / 10000.0;
    return seconds;
  }
};

// One animated value of a thing on screen, and the two states it moves
// between.
struct MotionReading {
  std::string what;  // names it in failures: "now-playing screen: opacity"
  std::function<double()> read;
  double from = 0;
  double to = 1;
};

// Readers. A thing deleted meanwhile reads `whenGone` (by default no
// number, which no check takes for a state): a thing that leaves and is
// then let go may read as its final state, e.g. an opacity of 0.
inline std::function<double()> propertyOf(QObject* object, const char* name,
                                          double whenGone = std::numeric_limits<double>::quiet_NaN()) {
  QPointer<QObject> held(object);
  const std::string property(name);
  return [held, property, whenGone] {
    return held ? held->property(property.c_str()).toDouble() : whenGone;
  };
}
// The item's left or top edge in the window (its transforms, scale and
// those of its parents, included).
inline std::function<double()> sceneXOf(QQuickItem* item,
                                        double whenGone = std::numeric_limits<double>::quiet_NaN()) {
  QPointer<QQuickItem> held(item);
  return [held, whenGone] { return held ? held->mapToScene(QPointF(0, 0)).x() : whenGone; };
}
inline std::function<double()> sceneYOf(QQuickItem* item,
                                        double whenGone = std::numeric_limits<double>::quiet_NaN()) {
  QPointer<QQuickItem> held(item);
  return [held, whenGone] { return held ? held->mapToScene(QPointF(0, 0)).y() : whenGone; };
}
// Its width on screen: its own width through every scale above it.
inline std::function<double()> sceneWidthOf(QQuickItem* item,
                                            double whenGone = std::numeric_limits<double>::quiet_NaN()) {
  QPointer<QQuickItem> held(item);
  return [held, whenGone] {
    return held ? held->mapToScene(QPointF(held->width(), 0)).x() - held->mapToScene(QPointF(0, 0)).x() : whenGone;
  };
}

// What a reading did: its value on every frame, from the trigger on.
struct MotionTrace {
  MotionReading reading;
  std::vector<std::pair<double, double>> samples;  // (seconds since the trigger, value)

  // The value at `seconds`, in a straight line between the frames around it.
  double at(double seconds) const {
    if (samples.empty()) return std::numeric_limits<double>::quiet_NaN();
    if (seconds <= samples.front().first) return samples.front().second;
    for (size_t i = 1; i < samples.size(); ++i)
      if (samples[i].first >= seconds) {
        const auto [t0, v0] = samples[i - 1];
        const auto [t1, v1] = samples[i];
        return t1 == t0 ? v1 : v0 + (v1 - v0) * (seconds - t0) / (t1 - t0);
      }
    return samples.back().second;
  }
  // The share of its way from `from` to `to` a value stands for.
  double share(double value) const {
    const double way = reading.to - reading.from;
    return way == 0 ? std::numeric_limits<double>::quiet_NaN() : (value - reading.from) / way;
  }
  // The first time it has gone `part` of its way; no number when it never did.
  double reaches(double part) const {
    for (size_t i = 0; i < samples.size(); ++i) {
      if (!(share(samples[i].second) >= part)) continue;
      if (i == 0) return samples[0].first;
      const auto [t0, v0] = samples[i - 1];
      const auto [t1, v1] = samples[i];
      const double s0 = share(v0);
      const double s1 = share(v1);
      return std::isfinite(s0) && s1 != s0 ? t0 + (t1 - t0) * (part - s0) / (s1 - s0) : t1;
    }
    return std::numeric_limits<double>::quiet_NaN();
  }
  std::string describe() const {
    std::ostringstream out;
    out << reading.what << " (" << reading.from << " → " << reading.to << ") read";
    const size_t step = std::max<size_t>(1, samples.size() / 24);
    for (size_t i = 0; i < samples.size(); i += step)
      out << " " << std::lround(samples[i].first * 1000) << " ms: " << samples[i].second << ";";
    if (!samples.empty())
      out << " last " << std::lround(samples.back().first * 1000) << " ms: " << samples.back().second;
    return out.str();
  }
};

class MotionProbe {
 public:
  // `frameMs`: the clock's step between readings. Small, so a short motion
  // is read often enough to time it within a fifth of its length.
  explicit MotionProbe(SteppedAnimations& clock, QQuickWindow* window = nullptr, int frameMs = 4)
      : clock_(clock), window_(window), frameMs_(frameMs) {}

  // Steps the clock through the motion just triggered, from no time at all
  // to 1.2 times its length (at least 0.1 s), reading every value on every
  // frame, and saves the window as "<shot>.png" in the test output when the
  // motion is halfway (by its own timing).
  std::vector<MotionTrace> run(const MotionTiming& timing, std::vector<MotionReading> readings,
                               const QString& shot = {}) {
    std::vector<MotionTrace> traces;
    for (MotionReading& reading : readings) traces.push_back({std::move(reading), {}});
    const auto sample = [&](double seconds) {
      for (MotionTrace& trace : traces) trace.samples.emplace_back(seconds, trace.reading.read());
    };
    clock_.step(0);
    sample(0);
    const int endMs = static_cast<int>(std::ceil(std::max(0.1, timing.seconds * 1.2) * 1000));
    const double midway = timing.reaches(0.5);
    bool shotTaken = shot.isEmpty() || !window_;
    for (int ms = frameMs_; ms < endMs + frameMs_; ms += frameMs_) {
      clock_.step(frameMs_);
      sample(ms / 1000.0);
      if (!shotTaken && ms / 1000.0 >= midway) {
        shotTaken = true;
        window_->grabWindow().save(outputDir() + QLatin1Char('/') + shot + QStringLiteral(".png"));
      }
    }
    return traces;
  }

  // Steps the clock by `ms` without reading anything (to let a motion end
  // before the next one starts).
  void wait(int ms) { clock_.step(ms); }

 private:
  SteppedAnimations& clock_;
  QPointer<QQuickWindow> window_;
  int frameMs_;
};

namespace motion_checks {

inline bool near(double value, double target, double way) {
  return std::isfinite(value) && std::abs(value - target) <= 1e-3 * std::max(std::abs(way), 1.0);
}

}  // namespace motion_checks

// The checks of one followed value against the timing it should follow:
// - at the trigger it is still where it was (the change did not jump);
// - when the motion is halfway it lies between its two states, at least a
//   tenth of its way from either;
// - it first gets half of its way when the motion does, within 20 % of
//   that time (the kind, the duration and the curve);
// - from the motion's end (plus a fifth) it rests at its final state.
inline testing::AssertionResult movedWith(const MotionTrace& trace, const MotionTiming& timing) {
  using motion_checks::near;
  const MotionReading& r = trace.reading;
  const double way = r.to - r.from;
  const auto failure = [&](const std::string& why) {
    return testing::AssertionFailure() << why << " under " << timing.name << "\n  " << trace.describe();
  };
  if (trace.samples.empty()) return failure("nothing was read");
  if (!near(trace.samples.front().second, r.from, way)) return failure(r.what + " had moved before any time passed");
  const double midway = timing.reaches(0.5);
  const double share = trace.share(trace.at(midway));
  if (!(share >= 0.1 && share <= 0.9)) {
    std::ostringstream why;
    why << r.what << " was " << share << " of its way when the motion was halfway (" << std::lround(midway * 1000)
        << " ms)";
    return failure(why.str());
  }
  const double half = trace.reaches(0.5);
  if (!(std::abs(half - midway) <= 0.2 * midway)) {
    std::ostringstream why;
    why << r.what << " got half of its way after " << std::lround(half * 1000) << " ms, the motion after "
        << std::lround(midway * 1000) << " ms";
    return failure(why.str());
  }
  for (const auto& [seconds, value] : trace.samples)
    if (seconds >= timing.seconds * 1.2 && !near(value, r.to, way)) {
      std::ostringstream why;
      why << r.what << " was " << value << " at " << std::lround(seconds * 1000) << " ms, not at rest at " << r.to;
      return failure(why.str());
    }
  return testing::AssertionSuccess();
}

// With motion reduced: the value never stands between its two states, and
// it is at its final state from the first frame after the trigger on.
inline testing::AssertionResult jumped(const MotionTrace& trace) {
  using motion_checks::near;
  const MotionReading& r = trace.reading;
  const double way = r.to - r.from;
  for (size_t i = 0; i < trace.samples.size(); ++i) {
    const auto [seconds, value] = trace.samples[i];
    const bool atEnd = near(value, r.to, way);
    if (atEnd || (i == 0 && near(value, r.from, way))) continue;
    std::ostringstream why;
    why << r.what << " was " << value << " at " << std::lround(seconds * 1000) << " ms with motion reduced";
    return testing::AssertionFailure() << why.str() << "\n  " << trace.describe();
  }
  if (trace.samples.empty()) return testing::AssertionFailure() << "nothing was read";
  return testing::AssertionSuccess();
}

}  // namespace plimo::test
