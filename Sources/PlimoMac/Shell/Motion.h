#pragma once

// The window's motion in one place. Views describe how a thing moves the way
// the designs do: a spring by its response (the period of its undamped
// oscillation, in seconds) and damping fraction (1: no overshoot), an eased
// curve by its duration in seconds. This file turns both into what Qt Quick
// animates: a duration in milliseconds and an easing curve. A spring becomes
// a NumberAnimation whose curve is the spring's own step response, sampled
// and laid out as a cubic spline, so it overshoots and settles exactly as the
// spring does and runs on the animation clock like every other animation.
//
// QML uses the `Motion` object and the components built on it (Spring,
// Eased, EasedColor in Shell/qml); no view writes a duration, a spring
// constant or a curve of its own.
//
// When the desktop asks for less motion (MotionPreference.h), every
// transition built from those components takes no time: the thing is at
// once where it ends.

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace plimo::motion {

// Where a spring released at 0 towards 1 with no initial velocity is after
// `seconds`: overshoots above 1 when dampingFraction < 1.
double springPosition(double response, double dampingFraction, double seconds);

// A spring as Qt animates it.
struct SpringShape {
  // The time until the spring stays within a thousandth of the distance of
  // its end, in milliseconds.
  int durationMs = 0;
  // The spring's path over that time as a cubic Bézier spline from (0, 0) to
  // (1, 1) in the form of QEasingCurve::BezierSpline (and QML's
  // easing.bezierCurve): each segment's two control points and end point,
  // x being the share of the duration, y the share of the distance.
  std::vector<double> bezierSpline;
};
SpringShape springShape(double response, double dampingFraction);

// The named timing curves as one-piece Bézier splines (x1, y1, x2, y2, 1, 1).
enum class Curve { linear, easeIn, easeOut, easeInOut };
std::vector<double> bezierSpline(Curve curve);

}  // namespace plimo::motion

namespace plimo {

class Motion : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // True while the desktop asks for less motion: transitions take no time.
  Q_PROPERTY(bool reduced READ reduced WRITE setReduced NOTIFY reducedChanged)
 public:
  using QObject::QObject;

  bool reduced() const;
  void setReduced(bool reduce);

  // The easing.bezierCurve of the curve named "linear", "easeIn", "easeOut"
  // or "easeInOut".
  Q_INVOKABLE static QVariantList curve(const QString& name);

  // A duration given in seconds as an animation's milliseconds.
  Q_INVOKABLE static int ms(double seconds);

  // A spring as { duration, curve }: the milliseconds it takes to settle and
  // its easing.bezierCurve.
  Q_INVOKABLE static QVariantMap spring(double response, double dampingFraction);

 signals:
  void reducedChanged();
};

}  // namespace plimo
