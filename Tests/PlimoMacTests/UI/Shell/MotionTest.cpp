/*
 * Checks the motion curves and the QML animation types built on them, from the formula up to a
 * running item. A spring's response and damping give a Bezier spline and a duration, which are
 * compared with the exact spring position. The later tests load small QML items and move the
 * animation clock by hand, so no real time has to pass. The reduced-motion setting is shared by
 * the whole process, so the tests that change it switch it off again at their end.
 */
#include "PlimoMac/Shell/Motion.h"
#include "PlimoMac/Shell/MotionPreference.h"

#include "Support/MotionProbe.h"
#include "Support/SteppedAnimations.h"

#include <QEasingCurve>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace plimo {
namespace {

// Takes six numbers per piece: two control points and the end point, as x and y pairs. A piece
// starts where the last one ended, the first at (0, 0). An incomplete group at the end is ignored
// by the loop bound.
QEasingCurve curveOf(const std::vector<double>& spline) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  for (size_t i = 0; i + 5 < spline.size(); i += 6)
    curve.addCubicBezierSegment(QPointF(spline[i], spline[i + 1]), QPointF(spline[i + 2], spline[i + 3]),
                                QPointF(spline[i + 4], spline[i + 5]));
  return curve;
}

// Response is in seconds. A damping fraction below 1 overshoots, 1 is critical and above 1 creeps
// in without overshoot.
struct SpringCase {
  double response;
  double dampingFraction;
};

// The springs the window uses, and the edges: critically and overdamped.
constexpr SpringCase kSprings[] = {{0.34, 0.9}, {0.34, 0.86}, {0.38, 0.82}, {0.35, 0.8}, {0.3, 0.8},
                                   {0.25, 0.8}, {0.32, 0.67}, {0.5, 1.0},   {0.3, 1.6}};

TEST(MotionSpring, TheAnimatedCurveFollowsTheSpringAndEndsWhereItSettles) {
  for (const SpringCase& spring : kSprings) {
    SCOPED_TRACE(testing::Message() << spring.response << " / " << spring.dampingFraction);
    const motion::SpringShape shape = motion::springShape(spring.response, spring.dampingFraction);
    ASSERT_EQ(shape.bezierSpline.size() % 6, 0u);
    // Qt 6.4 keeps room for ten pieces only.
    ASSERT_LE(shape.bezierSpline.size() / 6, 10u);
    // The last two numbers are the final end point. It must be exactly (1, 1), or the animation
    // would stop beside its target.
    EXPECT_DOUBLE_EQ(shape.bezierSpline[shape.bezierSpline.size() - 2], 1.0);
    EXPECT_DOUBLE_EQ(shape.bezierSpline.back(), 1.0);
    // Settles after about one response, never within it for a soft spring
    // nor after several.
    EXPECT_GT(shape.durationMs, spring.response * 1000 * 0.8);
    // For a response of 0.34 the two bounds allow durations between 272 and 1190 ms.
    EXPECT_LT(shape.durationMs, spring.response * 1000 * 3.5);

    const QEasingCurve curve = curveOf(shape.bezierSpline);
    const double total = shape.durationMs / 1000.0;
    for (int i = 0; i <= 100; ++i) {
      const double progress = i / 100.0;
      // The curve runs on progress from 0 to 1 but the spring on seconds, so progress is scaled by
      // the total duration before the two are compared.
      const double expected = motion::springPosition(spring.response, spring.dampingFraction, progress * total);
      EXPECT_NEAR(curve.valueForProgress(progress), expected, 0.004) << "at " << progress;
    }
  }
}

TEST(MotionSpring, ResponseAndDampingMeanWhatTheDesignsMean) {
  // An undamped-period response: a critically damped spring is 90 % of the
  // way after about 0.62 of its response; an underdamped one overshoots by
  // the classic e^(-πζ/√(1-ζ²)).
  const auto firstReach = [](double response, double zeta, double share) {
    // Scans in steps of one millisecond and returns the first time the share is reached. The -1
    // for a spring that never gets there within five seconds fails the comparisons below.
    for (int ms = 0; ms < 5000; ++ms)
      if (motion::springPosition(response, zeta, ms / 1000.0) >= share) return ms;
    return -1;
  };
  EXPECT_NEAR(firstReach(0.34, 1.0, 0.9), 0.34 * 0.619 * 1000, 3);
  EXPECT_NEAR(firstReach(0.34, 0.9, 0.9), 190, 15);
  double peak = 0;
  for (int ms = 0; ms < 2000; ++ms) peak = std::max(peak, motion::springPosition(0.3, 0.8, ms / 1000.0));
  // With damping 0.8 the root is 0.6, so the overshoot is e^(-4.19), about 0.015. The peak comes
  // at roughly 250 ms, well inside the two seconds scanned.
  EXPECT_NEAR(peak - 1, std::exp(-M_PI * 0.8 / std::sqrt(1 - 0.64)), 0.001);
  EXPECT_EQ(motion::springPosition(0.3, 0.8, 0), 0);
}

TEST(MotionCurves, NamedCurvesAreTheStandardOnes) {
  const QEasingCurve easeOut = curveOf(motion::bezierSpline(motion::Curve::easeOut));
  const QEasingCurve easeIn = curveOf(motion::bezierSpline(motion::Curve::easeIn));
  const QEasingCurve linear = curveOf(motion::bezierSpline(motion::Curve::linear));
  EXPECT_NEAR(easeOut.valueForProgress(0.5), 0.684, 0.01);
  // Ease-in mirrors ease-out, so the two midpoints add up to 1.
  EXPECT_NEAR(easeIn.valueForProgress(0.5), 0.316, 0.01);
  EXPECT_NEAR(linear.valueForProgress(0.3), 0.3, 1e-3);
  // An unknown name falls back to linear instead of giving an empty curve.
  EXPECT_EQ(Motion::curve(QStringLiteral("nonsense")), Motion::curve(QStringLiteral("linear")));
  EXPECT_EQ(Motion::ms(0.18), 180);
  // A negative time is clamped to zero.
  EXPECT_EQ(Motion::ms(-1), 0);
}

// The QML components on a clock the test moves: a spring and an eased curve
// pass through their middle and end at their time; with motion reduced they
// take none.
TEST(MotionComponents, SpringAndEasedRunOnTheAnimationClockAndStopForReducedMotion) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced" : "full motion");
    // Set before the component is created, so the animations are built and run under the setting
    // being tested.
    motion::setReduced(reduced);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Plimo
        Item {
            property real target: 0
            x: target
            opacity: target / 100
            Behavior on x { Spring { response: 0.34; dampingFraction: 0.9 } }
            Behavior on opacity { Eased { seconds: 0.18; curve: "easeOut" } }
        }
    )",
                      QUrl(QStringLiteral("qrc:/Plimo/MotionTest.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(root.get());
    test::SteppedAnimations clock;
    item->setProperty("target", 100);
    // 96 ms lies inside both animations, the spring's and the 180 ms fade, so a half-way state can
    // be seen. With motion reduced both values must already be at the target.
    clock.step(96);
    if (reduced) {
      EXPECT_DOUBLE_EQ(item->x(), 100);
      EXPECT_DOUBLE_EQ(item->opacity(), 1);
    } else {
      // The spring formula gives a share of the way, so it is multiplied by the target of 100. The
      // tolerance of 4 is in those same units.
      const double springAt = 100 * motion::springPosition(0.34, 0.9, 0.096);
      EXPECT_NEAR(item->x(), springAt, 4);
      EXPECT_GT(item->opacity(), 0.6);
      EXPECT_LT(item->opacity(), 0.95);
    }
    // A full spring duration on top of the 96 ms already run takes both animations past their end,
    // so the final values can be compared exactly.
    clock.step(Motion::spring(0.34, 0.9).value(QStringLiteral("duration")).toInt());
    EXPECT_DOUBLE_EQ(item->x(), 100);
    EXPECT_DOUBLE_EQ(item->opacity(), 1);
  }
  motion::setReduced(false);
}

// The window tests' probe tells the motion a view is asked for from one a
// little slower, one on another curve and one that jumps; with motion
// reduced, a jump is what it expects.
TEST(MotionProbeChecks, TellTheRightMotionFromASlowerSpringAnotherCurveAndAJump) {
  struct Case {
    const char* behaviour;
    bool passes;
  };
  const Case cases[] = {
      {"Spring { response: 0.34; dampingFraction: 0.9 }", true},
      {"Spring { response: 0.46; dampingFraction: 0.9 }", false},
      {"Eased { seconds: 0.34; curve: \"easeOut\" }", false},
      {"Eased { seconds: 0; curve: \"easeOut\" }", false},
  };
  // All cases are judged against this one timing. The second differs from it in response alone,
  // the third has the same 0.34 seconds but another curve.
  const test::MotionTiming timing = test::MotionTiming::spring(0.34, 0.9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nimport Plimo\nItem { property real target: 0; y: target; "
                                 "Behavior on y { ") +
                          c.behaviour + " } }",
                      QUrl(QStringLiteral("qrc:/Plimo/MotionProbeTest.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    test::SteppedAnimations clock;
    test::MotionProbe probe(clock);
    root->setProperty("target", 200);
    const auto traces = probe.run(timing, {{"y", test::propertyOf(root.get(), "y"), 0, 200}});
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(bool(test::movedWith(traces[0], timing)), c.passes) << test::movedWith(traces[0], timing).message();
    // The semicolon matters in the search: "seconds: 0;" matches the zero-length animation but not
    // "seconds: 0.34;", so a jump is expected from the last case alone.
    EXPECT_EQ(bool(test::jumped(traces[0])), std::string(c.behaviour).find("seconds: 0;") != std::string::npos);
  }

  // The QML below asks for the very spring that passed above, so the setting alone accounts for
  // the different outcome.
  motion::setReduced(true);
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nimport Plimo\nItem { property real target: 0; opacity: target; "
                    "Behavior on opacity { Spring { response: 0.34; dampingFraction: 0.9 } } }",
                    QUrl(QStringLiteral("qrc:/Plimo/MotionProbeReduced.qml")));
  std::unique_ptr<QObject> root(component.create());
  ASSERT_TRUE(root) << component.errorString().toStdString();
  test::SteppedAnimations clock;
  test::MotionProbe probe(clock);
  root->setProperty("target", 1);
  const auto traces = probe.run(timing, {{"opacity", test::propertyOf(root.get(), "opacity"), 0, 1}});
  // The value goes from 0 to 1 at once, which counts as a jump and not as movement with the
  // spring's timing.
  EXPECT_TRUE(test::jumped(traces[0]));
  EXPECT_FALSE(test::movedWith(traces[0], timing));
  motion::setReduced(false);
}

}  // namespace
}  // namespace plimo
