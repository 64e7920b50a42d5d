#pragma once

// The decorations an announcement's tile may carry: particles (sparkles,
// falling snow and confetti, a passing shimmer) and a pulsing glow in the
// announcement's colour. Particles come from a small generator seeded by the
// announcement's id, so one announcement always shows the same pattern and
// each frame only moves its particles along a 12-second loop. With the
// desktop's reduce-motion preference the particles stand still at the start
// of the loop and the glow does not pulse.

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <vector>

namespace plimo {

namespace annfx {

// The generator of the particles (SplitMix64).
class ParticleRandom {
 public:
  explicit ParticleRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // A uniform draw in [0, 1).
  double unit();

 private:
  std::uint64_t state_;
};

// The seed of an announcement's particles, from its id.
std::uint64_t seedOf(const QString& id);

// The effects that draw particles; any other name draws nothing.
bool isParticleEffect(const QString& effect);

// One frame of particles at phase `t` (0 ≤ t < 1) on a canvas of `size`:
// shapes with their fill (a colour, or a gradient for the shimmer band).
struct Shape {
  QPainterPath path;
  QColor color;
  double opacity = 1;
  bool shimmer = false;  // filled with the slanted white band gradient
  QRectF band{};
};
std::vector<Shape> frame(const QString& effect, std::uint64_t seed, QSizeF size, double t);

// How many flakes or confetti pieces a canvas holds (one per 500 or 700
// square points, halves rounded away from zero).
int particleCount(const QString& effect, QSizeF size);

// The glow's pulse at a wall time (0 to 1 and back every 4.8 seconds).
double pulseAt(const QDateTime& wall);

// The loop's phase at a wall time: seconds since 2001-01-01 00:00 UTC,
// modulo 12, over 12.
double phaseAt(const QDateTime& wall);

}  // namespace annfx

// The particles over an announcement's tile; it takes no clicks.
class AnnouncementEffects : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString effect READ effect WRITE setEffect NOTIFY effectChanged)
  // The announcement id the particles are seeded from.
  Q_PROPERTY(QString seedText READ seedText WRITE setSeedText NOTIFY effectChanged)
  // Added to the id's seed (wrapping): the details sheet's header draws its
  // own pattern beside the same announcement's banner.
  Q_PROPERTY(int seedOffset READ seedOffset WRITE setSeedOffset NOTIFY effectChanged)
  // The tile glows: its glow pulses along with the particles.
  Q_PROPERTY(bool glowing READ glowing WRITE setGlowing NOTIFY effectChanged)
  // The glow's pulse: 0 at rest, 1 at its widest, and back, 2.4 seconds each
  // way; 0 while still.
  Q_PROPERTY(double pulse READ pulse NOTIFY phaseChanged)
  // The particles move (false with reduce motion, or while hidden).
  Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)
  Q_PROPERTY(double phase READ phase NOTIFY phaseChanged)
  // The desktop asks for reduced motion: the glow beside the particles
  // keeps still too.
  Q_PROPERTY(bool motionReduced READ motionReduced CONSTANT)
  // How many shapes the current frame draws.
  Q_PROPERTY(int shapeCount READ shapeCount NOTIFY phaseChanged)

 public:
  explicit AnnouncementEffects(QQuickItem* parent = nullptr);

  QString effect() const { return effect_; }
  void setEffect(const QString& effect);
  QString seedText() const { return seedText_; }
  void setSeedText(const QString& text);
  int seedOffset() const { return seedOffset_; }
  void setSeedOffset(int offset);
  // The generator's start state: the id's seed plus the offset.
  std::uint64_t seed() const;
  bool glowing() const { return glowing_; }
  void setGlowing(bool glowing);
  double pulse() const { return pulse_; }
  bool animating() const { return timer_.isActive(); }
  double phase() const { return phase_; }
  int shapeCount() const;
  static bool motionReduced();

  void paint(QPainter* painter) override;

 signals:
  void effectChanged();
  void animatingChanged();
  void phaseChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void restart();
  void tick();

  QString effect_;
  QString seedText_;
  int seedOffset_ = 0;
  bool glowing_ = false;
  double phase_ = 0;
  double pulse_ = 0;
  QTimer timer_;
};

}  // namespace plimo
