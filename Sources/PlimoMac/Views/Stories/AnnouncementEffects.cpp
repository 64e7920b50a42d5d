/*
 * Computes and paints the moving decorations of a tile. A frame depends only on effect, seed, size
 * and phase: the generator starts from the same seed each time and draws in the same order, so
 * with the rest unchanged only the phase moves a shape. While the timer runs, tick() derives phase
 * and pulse from the wall clock and paint() rebuilds the shapes from that phase. restart() decides
 * whether the timer runs, so whatever can start or stop the motion has to go through it.
 */
#include "PlimoMac/Views/Stories/AnnouncementEffects.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Views/Stickers/StickerLayerView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTimeZone>

#include <cmath>
#include <numbers>

namespace plimo {

namespace annfx {

namespace {

constexpr double kLoopSeconds = 12;
constexpr double kSparkleSizes[] = {6, 7, 9, 11};
const QColor kConfetti[] = {QColor(0xFF, 0xD1, 0x66), QColor(0x06, 0xD6, 0xA0), QColor(0x8E, 0xCA, 0xE6),
                            QColor(Qt::white), QColor(0xFF, 0xAF, 0xCC)};

// A four-pointed star in the s × s square at (x, y).
QPainterPath sparklePath(double x, double y, double s) {
  // The control points lie close to the centre, which pulls the four sides inward. With s = 10 the
  // tips are 5 from the centre and the control points 1.1 away on each axis.
  const double q = s / 2, cx = x + q, cy = y + q, c = 0.22 * q;
  QPainterPath path(QPointF(cx, cy - q));
  path.quadTo(QPointF(cx + c, cy - c), QPointF(cx + q, cy));
  path.quadTo(QPointF(cx + c, cy + c), QPointF(cx, cy + q));
  path.quadTo(QPointF(cx - c, cy + c), QPointF(cx - q, cy));
  path.quadTo(QPointF(cx - c, cy - c), QPointF(cx, cy - q));
  path.closeSubpath();
  return path;
}

// The non-negative remainder.
double wrapped(double value, double modulus) {
  // fmod keeps the sign of the value, so a negative remainder is lifted by one modulus: -1 over 12
  // gives 11.
  const double r = std::fmod(value, modulus);
  return r < 0 ? r + modulus : r;
}

}  // namespace

std::uint64_t ParticleRandom::next() {
  state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A double holds 53 bits exactly, so the largest draw is just below 1 and never rounds up to it.
double ParticleRandom::unit() { return double(next() & ((1ULL << 53) - 1)) * 0x1p-53; }

std::uint64_t seedOf(const QString& id) {
  std::uint64_t h = 0x14650FB0739D0383ULL;
  // Goes by code points, not UTF-16 units, so a surrogate pair is mixed in once. An empty id gives
  // the start value.
  for (const char32_t scalar : id.toUcs4()) h = (h ^ scalar) * 0x100000001B3ULL;
  return h;
}

bool isParticleEffect(const QString& effect) {
  return effect == QLatin1String("sparkles") || effect == QLatin1String("snow") ||
         effect == QLatin1String("confetti") || effect == QLatin1String("shimmer");
}

int particleCount(const QString& effect, QSizeF size) {
  // Negative sides count as zero. A 300 × 100 canvas holds 60 flakes or 43 confetti pieces.
  const double area = std::max(0.0, size.width()) * std::max(0.0, size.height());
  if (effect == QLatin1String("snow")) return int(std::round(area / 500));
  if (effect == QLatin1String("confetti")) return int(std::round(area / 700));
  if (effect == QLatin1String("sparkles")) return 16;
  return 0;
}

std::vector<Shape> frame(const QString& effect, std::uint64_t seed, QSizeF size, double t) {
  std::vector<Shape> shapes;
  const double w = size.width(), h = size.height();
  const double P = 2 * std::numbers::pi * t;
  // All draws below come from this one generator, so adding, dropping or reordering one changes
  // every particle after it.
  ParticleRandom random(seed);
  if (effect == QLatin1String("sparkles")) {
    for (int i = 0; i < 16; ++i) {
      double x, y;
      // Just over half of the sparkles stand in a 24-point strip near the right edge, x from 266
      // to 290 on a 300-point tile. The others lie along the top or bottom edge, from x = 60 on,
      // which leaves the middle of the tile free.
      if (random.unit() < 0.55) {
        x = (w - 34) + 24 * random.unit();
        y = 34 + (h - 44) * random.unit();
      } else {
        x = 60 + (w - 70) * random.unit();
        y = random.unit() < 0.5 ? 1 + 6 * random.unit() : (h - 9) + 6 * random.unit();
      }
      const double s = kSparkleSizes[std::min(3, int(4 * random.unit()))];
      const double g = random.unit();
      const int k = std::min(3, int(4 * random.unit()));
      // Each sparkle twinkles k + 3 whole times a loop, 3 to 6, so its brightness at the end of
      // the loop meets that at the start. The opacity stays between 0.25 and 0.9, and g shifts the
      // moment of the peak.
      const double opacity = 0.25 + 0.65 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * g + P * (k + 3)));
      shapes.push_back({sparklePath(x, y, s), Qt::white, opacity});
    }
  } else if (effect == QLatin1String("snow")) {
    const int n = particleCount(effect, size);
    for (int i = 0; i < n; ++i) {
      const double x0 = w * random.unit(), y0 = h * random.unit();
      const double r = 1 + 1.5 * random.unit();
      const int k = int(3 * random.unit()) + 2;
      // Sways 3 points to either side, k (2 to 4) times a loop. Adding i keeps neighbouring flakes
      // from swinging together.
      const double cx = x0 + 3 * std::sin(P * k + i);
      // The centre runs from -3 to h + 3. A radius is below 2.5, so a flake is wholly outside the
      // canvas when it wraps from bottom to top.
      const double cy = wrapped(y0 + h * t * k, h + 6) - 3;
      const double opacity = 0.35 + 0.55 * random.unit();
      QPainterPath flake;
      flake.addEllipse(QPointF(cx, cy), r, r);
      shapes.push_back({flake, Qt::white, opacity});
    }
  } else if (effect == QLatin1String("confetti")) {
    const int n = particleCount(effect, size);
    for (int i = 0; i < n; ++i) {
      const double x = w * random.unit(), y0 = h * random.unit();
      const int k = int(3 * random.unit()) + 2;
      const QColor colour = kConfetti[std::min(4, int(5 * random.unit()))];
      // With the 4 taken off below, the centre runs from -4 to h + 4. That hides the wrap, as no
      // corner of a 7 × 3 piece is more than about 3.8 from its middle.
      const double y = wrapped(y0 + h * t * k, h + 8);
      const double angle = P * k + std::numbers::pi * random.unit();
      QPainterPath piece;
      piece.addRoundedRect(QRectF(-3.5, -1.5, 7, 3), 1, 1);
      // The piece is built around the origin, so it turns about its own middle first and is then
      // moved into place.
      QTransform turn;
      turn.translate(x, y - 4);
      turn.rotateRadians(angle);
      shapes.push_back({turn.map(piece), colour, 0.85});
    }
  } else if (effect == QLatin1String("shimmer")) {
    // Three passes a loop, 4 seconds each. The band crosses during the first 45 % (1.8 seconds)
    // and the rest of the pass draws nothing.
    const double p = 3 * t - std::floor(3 * t);
    if (p < 0.45) {
      const double b = 0.6 * w;
      // Runs from -0.6 w to 1.6 w, so the band starts and ends off the canvas: from -180 to 480 on
      // a width of 300.
      const double x = w * (p / 0.45) * 2.2 - b;
      QPainterPath band;
      band.addRect(QRectF(x, 0, b, h));
      shapes.push_back({band, Qt::white, 1, true, QRectF(x, h / 2 - 0.15 * h, b, 0.3 * h)});
    }
  }
  return shapes;
}

double phaseAt(const QDateTime& wall) {
  static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
  const double seconds = double(reference.msecsTo(wall)) / 1000.0;
  // Wrapping keeps the phase in range for times before 2001 too. 30 seconds after the reference
  // leaves 6, a phase of 0.5.
  return wrapped(seconds, kLoopSeconds) / kLoopSeconds;
}

double pulseAt(const QDateTime& wall) {
  static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
  const double seconds = wrapped(double(reference.msecsTo(wall)) / 1000.0, 4.8);
  // Eased in and out both ways.
  return (1 - std::cos(2 * std::numbers::pi * seconds / 4.8)) / 2;
}

}  // namespace annfx

AnnouncementEffects::AnnouncementEffects(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
  // At most 30 frames a second.
  timer_.setInterval(1000 / 30);
  connect(&timer_, &QTimer::timeout, this, &AnnouncementEffects::tick);
}

void AnnouncementEffects::setEffect(const QString& effect) {
  if (effect_ == effect) return;
  effect_ = effect;
  emit effectChanged();
  restart();
}

void AnnouncementEffects::setSeedText(const QString& text) {
  if (seedText_ == text) return;
  seedText_ = text;
  emit effectChanged();
  // The seed changes the pattern but not whether it moves, so a repaint is enough.
  update();
}

void AnnouncementEffects::setSeedOffset(int offset) {
  if (seedOffset_ == offset) return;
  seedOffset_ = offset;
  emit effectChanged();
  update();
}

std::uint64_t AnnouncementEffects::seed() const {
  // Unsigned arithmetic wraps, as the offset is meant to.
  return annfx::seedOf(seedText_) + static_cast<std::uint64_t>(static_cast<std::int64_t>(seedOffset_));
}

void AnnouncementEffects::setGlowing(bool glowing) {
  if (glowing_ == glowing) return;
  glowing_ = glowing;
  emit effectChanged();
  restart();
}

void AnnouncementEffects::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  if (change == ItemSceneChange || change == ItemVisibleHasChanged) restart();
}

void AnnouncementEffects::restart() {
  const bool was = timer_.isActive();
  const bool moves =
      (annfx::isParticleEffect(effect_) || glowing_) && window() && isVisible() && !StickerLayerView::reduceMotion();
  if (moves) {
    // A running timer is left alone, since starting it again would put off its next shot.
    if (!was) timer_.start();
    // Draws the new state at once, without waiting for the timer.
    tick();
  } else {
    timer_.stop();
    phase_ = 0;  // standing still at the start of the loop, the glow at rest
    pulse_ = 0;
    emit phaseChanged();
    update();
  }
  if (was != timer_.isActive()) emit animatingChanged();
}

void AnnouncementEffects::tick() {
  const QDateTime now = appClock().wallNow();
  // The phase is read from the clock, not counted in ticks, so late or missed shots do not slow
  // the loop, and tiles drawn at the same time share one phase.
  phase_ = annfx::phaseAt(now);
  pulse_ = glowing_ ? annfx::pulseAt(now) : 0;
  emit phaseChanged();
  update();
}

bool AnnouncementEffects::motionReduced() { return StickerLayerView::reduceMotion(); }

int AnnouncementEffects::shapeCount() const {
  // Builds the whole frame just to count it, from the same inputs as paint().
  return int(annfx::frame(effect_, seed(), size(), phase_).size());
}

void AnnouncementEffects::paint(QPainter* painter) {
  const auto shapes = annfx::frame(effect_, seed(), size(), phase_);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  for (const annfx::Shape& shape : shapes) {
    painter->setOpacity(shape.opacity);
    if (shape.shimmer) {
      // The gradient runs along the diagonal of the low band rectangle, which slants the
      // highlight. It is strongest in the middle, at 28 % white, and fades to nothing at both
      // ends.
      QLinearGradient gradient(shape.band.topLeft(), shape.band.bottomRight());
      gradient.setColorAt(0, QColor(255, 255, 255, 0));
      gradient.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.28f));
      gradient.setColorAt(1, QColor(255, 255, 255, 0));
      painter->setBrush(gradient);
    } else {
      painter->setBrush(shape.color);
    }
    painter->drawPath(shape.path);
  }
}

}  // namespace plimo
