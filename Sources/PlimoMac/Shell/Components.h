#pragma once

// The view logic of the shared components (AvatarView, DeliveryTicks,
// VerifiedBadge, IconButton, BrandLogo, CountBadge, SectionLabel, the pill
// buttons and the status banners): texts, sizes and colour choices, so unit
// tests reach them and the QML files only lay out.
//
// Enumerations cross into QML as their raw-value texts (a DeliveryState as
// "sending", a tone as "warning"). Functions whose colour depends on the
// appearance take `dark` as an argument: QML passes Theme.dark, so the
// binding re-evaluates when the appearance changes. The invokable functions
// are pure; QML reaches them through the one `Components` object.

#include "PlimoModels/ChatModels.h"
#include "PlimoModels/RawValue.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace plimo {

// The colour schemes of StatusBanner.
enum class StatusTone { accent, warning, neutral };
template <>
struct RawValues<StatusTone> {
  static constexpr std::array<std::string_view, 3> texts{"accent", "warning", "neutral"};
};

// The tones of the compact pill buttons.
enum class PillTone { primary, neutral, danger, dangerSoft, dangerText, text };
template <>
struct RawValues<PillTone> {
  static constexpr std::array<std::string_view, 6> texts{"primary", "neutral", "danger",
                                                         "dangerSoft", "dangerText", "text"};
};

// The five marks of DeliveryTicks.
enum class DeliveryMark { clock, singleTick, doubleTick, failed };

class Components : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // The font family of text made of emoji alone (reactions, the emoji
  // pickers, emoji drawn large): the colour emoji font. Emoji come out in
  // colour in any text (see ColourEmoji.h); naming the font gives these
  // texts the emoji's own line box, so an emoji sits centred in its chip or
  // cell and a line of big emoji is as tall as their size.
  Q_PROPERTY(QString emojiFamily READ emojiFamily CONSTANT)
  // The font family of numbers drawn with digits of one width: times,
  // counts, badges and percentages, which change in place or stand in
  // columns. DejaVu Sans, which the app installs, draws every digit at one
  // width, so "1:11" is as wide as "8:48" and "11" as "88": a running time
  // keeps its place and a counter does not jitter. The desktop's text font
  // may have proportional digits, and Qt 6.4 cannot ask a font for its
  // tabular figures. Its letters and signs stay proportional.
  Q_PROPERTY(QString timeFamily READ timeFamily CONSTANT)
 public:
  using QObject::QObject;

  // ---- AvatarView ----
  // The first characters of the first two space-separated pieces (U+0020
  // only) that start with a letter, upper-cased; "?" when there are none.
  Q_INVOKABLE QString initials(const QString& title) const;
  // size × 0.38 and max(9, size × 0.27), rounded half away from zero.
  Q_INVOKABLE int avatarFontSize(double size) const;
  Q_INVOKABLE int onlineDotSize(double size) const;

  // ---- BrandLogo ----
  // The logo image resource, or an empty URL when there is none (the logo
  // then draws itself).
  Q_INVOKABLE QUrl logoSource() const;

  // ---- fonts ----
  // Design sizes are logical pixels; QML point sizes assume the standard 96
  // logical DPI (so 12.5 becomes 9.375 points). Whole sizes use pixelSize.
  Q_INVOKABLE double fontPoints(double size) const { return size * 72.0 / 96.0; }
  QString emojiFamily() const;
  static QString timeFamily() { return QStringLiteral("DejaVu Sans"); }

  // ---- motion ----
  // The desktop asks for less motion: springs and other movement the user
  // did not ask for are left out.
  Q_INVOKABLE bool reduceMotion() const;

  // ---- CountBadge and SectionLabel ----
  Q_INVOKABLE QString countBadgeText(qint64 count) const;
  Q_INVOKABLE QString sectionLabelText(const QString& text) const;

  // ---- DeliveryTicks ----
  static DeliveryMark deliveryMark(DeliveryState state);
  static QString deliveryLabel(DeliveryState state);
  // `tint` for the clock and unread ticks; read and failed have their own.
  static QColor deliveryColor(DeliveryState state, const QColor& tint, bool dark);
  // QML forms, by raw value: mark is "clock", "single", "double" or "failed".
  Q_INVOKABLE QString deliveryMarkName(const QString& state) const;
  Q_INVOKABLE QString deliveryLabelFor(const QString& state) const;
  Q_INVOKABLE QColor deliveryColorFor(const QString& state, const QColor& tint, bool dark) const;

  // ---- IconButton ----
  // `tint` is a colour, or null/undefined when none is given.
  Q_INVOKABLE QColor iconButtonSymbolColor(bool active, const QVariant& tint, bool dark) const;
  Q_INVOKABLE QColor iconButtonBackground(bool active, bool hovered, bool dark) const;

  // ---- pill buttons ----
  static QColor pillForeground(PillTone tone, bool dark);
  static QColor pillBackground(PillTone tone, bool dark);
  static int pillPadding(PillTone tone);
  Q_INVOKABLE QColor pillForegroundFor(const QString& tone, bool dark) const;
  Q_INVOKABLE QColor pillBackgroundFor(const QString& tone, bool dark) const;
  Q_INVOKABLE int pillPaddingFor(const QString& tone) const;
  // The widest each of a row's pills or texts may be so that all of them
  // fit in `room` (their natural widths summed, the gaps between them left
  // out): the shorter ones keep their natural widths, the longest are cut
  // to one equal width. Infinity when all fit; 0 when there is no room.
  static double widthCap(std::vector<double> natural, double room);
  Q_INVOKABLE double widthCapFor(const QVariantList& natural, double room) const;

  // ---- StatusBanner ----
  static QColor bannerContent(StatusTone tone, bool dark);
  static QColor bannerBackground(StatusTone tone, bool dark);
  static QColor bannerAction(StatusTone tone, bool dark);
  Q_INVOKABLE QColor bannerContentFor(const QString& tone, bool dark) const;
  Q_INVOKABLE QColor bannerBackgroundFor(const QString& tone, bool dark) const;
  Q_INVOKABLE QColor bannerActionFor(const QString& tone, bool dark) const;
  // The progress fraction the banner draws: clamped to 0...1, NaN as 0.
  Q_INVOKABLE double bannerFraction(double fraction) const;
  // The whole percentage of bannerFraction, truncated: 0.426 → "42%".
  Q_INVOKABLE QString percentLabel(double fraction) const;

  // ---- UpdateBanner ----
  // The first, semibold run of the banner's sentence, the version shown as
  // text; the regular run "Обновление займёт минуту." follows it.
  Q_INVOKABLE QString updateBannerLead(const QString& version) const;
};

}  // namespace plimo
