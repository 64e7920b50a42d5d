/*
 * Computes the labels, sizes and colours that the QML components draw. Functions on enum values
 * hold the rules; the variants that take text from QML convert it with caseFor() and pass it on,
 * so an unknown text gives a warning and a fallback look instead of a failure. Most colours come
 * from Theme by role, with the dark flag supplied by the caller on each call. Apart from one
 * cached check for the logo, no state is kept between calls here.
 */
#include "PlimoMac/Shell/Components.h"

#include "PlimoMac/Shell/EmojiFont.h"
#include "PlimoMac/Shell/MotionPreference.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoModels/UnicodeText.h"

#include <unicode/uchar.h>

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace plimo {

namespace {

using Role = Theme::Role;

// A raw value from QML; a text that names no case is a mistake in a view,
// reported once per call and drawn as `fallback`.
template <RawRepresentable E>
E caseFor(const QString& raw, E fallback) {
  if (const auto value = fromRawValue<E>(raw.toStdString())) return *value;
  qWarning() << "components: unknown case" << raw;
  return fallback;
}

// Only the first code point counts, and the Unicode property accepts letters of any script, so a
// word opening with a digit, bracket or emoji gives no initial.
bool startsWithLetter(const std::string& piece) {
  const std::u32string cps = codePoints(piece);
  return !cps.empty() && u_hasBinaryProperty(static_cast<UChar32>(cps.front()), UCHAR_ALPHABETIC);
}

// Scales the alpha the colour already has: one at 0.5 scaled by 0.12 ends at 0.06, not 0.12.
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
  return color;
}

}  // namespace

// ---- AvatarView -------------------------------------------------------------

QString Components::initials(const QString& title) const {
  // Takes the first two space-separated words that start with a letter: "Anna 7 maria Lee" skips
  // "7", stops after "maria" and gives "AM".
  const std::string text = title.toStdString();
  std::string joined;
  int taken = 0;
  std::size_t start = 0;
  while (start <= text.size() && taken < 2) {
    // With no further space find() returns npos, which min() turns into the end of the text, so
    // the last word is handled like the others.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::string piece = text.substr(start, end - start);
    if (!piece.empty() && startsWithLetter(piece)) {
      // A whole grapheme is taken, not a byte or code point, so a letter keeps its combining
      // marks.
      joined += graphemes(piece).front();
      ++taken;
    }
    // Steps past the space. After the last word this exceeds the text's size, which is what ends
    // the loop.
    start = end + 1;
  }
  // Reached for an empty title and for one in which no word starts with a letter.
  if (joined.empty()) return QStringLiteral("?");
  return QString::fromStdString(joined).toUpper();
}

int Components::avatarFontSize(double size) const { return static_cast<int>(std::lround(size * 0.38)); }

int Components::onlineDotSize(double size) const {
  // The floor keeps the dot visible on small avatars: size 40 gives 10.8, so 11, while size 30
  // gives 8.1 and is raised to 9.
  return std::max(9, static_cast<int>(std::lround(size * 0.27)));
}

// ---- BrandLogo --------------------------------------------------------------

QString Components::emojiFamily() const { return QString::fromLatin1(kColorEmojiFamily); }

QUrl Components::logoSource() const {
  // Looked up once per process. QFile needs the ":/" form of the resource path and QML the "qrc:"
  // form, so the two must name the same file.
  static const bool present = QFile::exists(QStringLiteral(":/Plimo/Logo.png"));
  return present ? QUrl(QStringLiteral("qrc:/Plimo/Logo.png")) : QUrl();
}

// ---- CountBadge and SectionLabel -------------------------------------------

QString Components::countBadgeText(qint64 count) const {
  // 999 is still written out; 1000 is the first count shortened.
  return count < 1000 ? QString::number(count) : QStringLiteral("999+");
}

QString Components::sectionLabelText(const QString& text) const { return text.toUpper(); }

// ---- DeliveryTicks ----------------------------------------------------------

DeliveryMark Components::deliveryMark(DeliveryState state) {
  // Delivered and read share the double tick; deliveryColor() is what tells them apart. Without a
  // default case, compilers can warn when a new state is not handled, and the return after the
  // switch covers values outside the enum.
  switch (state) {
    case DeliveryState::sending: return DeliveryMark::clock;
    case DeliveryState::sent: return DeliveryMark::singleTick;
    case DeliveryState::delivered:
    case DeliveryState::read: return DeliveryMark::doubleTick;
    case DeliveryState::failed: return DeliveryMark::failed;
  }
  return DeliveryMark::clock;
}

QString Components::deliveryLabel(DeliveryState state) {
  switch (state) {
    case DeliveryState::sending: return QStringLiteral("Отправляется");
    case DeliveryState::sent: return QStringLiteral("Отправлено");
    case DeliveryState::delivered: return QStringLiteral("Доставлено");
    case DeliveryState::read: return QStringLiteral("Прочитано");
    case DeliveryState::failed: return QStringLiteral("Не отправлено");
  }
  return {};
}

// Only read and failed override the tint; the other states blend in with whatever colour the
// caller uses.
QColor Components::deliveryColor(DeliveryState state, const QColor& tint, bool dark) {
  switch (state) {
    case DeliveryState::read: return Theme::color(Role::tickRead, dark);
    case DeliveryState::failed: return Theme::color(Role::danger, dark);
    default: return tint;
  }
}

QString Components::deliveryMarkName(const QString& state) const {
  // An unknown text counts as sending and therefore shows the clock.
  switch (deliveryMark(caseFor(state, DeliveryState::sending))) {
    case DeliveryMark::clock: return QStringLiteral("clock");
    case DeliveryMark::singleTick: return QStringLiteral("single");
    case DeliveryMark::doubleTick: return QStringLiteral("double");
    case DeliveryMark::failed: return QStringLiteral("failed");
  }
  return {};
}

QString Components::deliveryLabelFor(const QString& state) const {
  return deliveryLabel(caseFor(state, DeliveryState::sending));
}

QColor Components::deliveryColorFor(const QString& state, const QColor& tint, bool dark) const {
  return deliveryColor(caseFor(state, DeliveryState::sending), tint, dark);
}

// ---- IconButton -------------------------------------------------------------

QColor Components::iconButtonSymbolColor(bool active, const QVariant& tint, bool dark) const {
  // An undefined or null tint from QML, or one that does not convert to a valid colour, falls
  // through to the theme. A valid tint wins even when the button is active.
  if (tint.isValid() && !tint.isNull()) {
    const QColor color = tint.value<QColor>();
    if (color.isValid()) return color;
  }
  return Theme::color(active ? Role::accentText : Role::textSecondary, dark);
}

QColor Components::iconButtonBackground(bool active, bool hovered, bool dark) const {
  // Active is tested first, so hovering over an active button does not change its background.
  if (active) return Theme::color(Role::accentSoft, dark);
  if (hovered) return Theme::color(Role::field, dark);
  return Qt::transparent;
}

// ---- pill buttons -----------------------------------------------------------

QColor Components::pillForeground(PillTone tone, bool dark) {
  switch (tone) {
    case PillTone::primary: return Theme::color(Role::onAccent, dark);
    case PillTone::neutral: return Theme::color(Role::textPrimary, dark);
    // White in both themes, as it sits on the solid danger fill from pillBackground(); the two
    // functions must be changed together to keep text readable.
    case PillTone::danger: return Qt::white;
    case PillTone::dangerSoft:
    case PillTone::dangerText: return Theme::color(Role::danger, dark);
    case PillTone::text: return Theme::color(Role::textSecondary, dark);
  }
  return {};
}

QColor Components::pillBackground(PillTone tone, bool dark) {
  switch (tone) {
    case PillTone::primary: return Theme::color(Role::accent, dark);
    case PillTone::neutral: return Theme::color(Role::field, dark);
    case PillTone::danger: return Theme::color(Role::danger, dark);
    // The same danger colour as the text, at 12 percent of its opacity, so the tint follows the
    // theme.
    case PillTone::dangerSoft: return withAlpha(Theme::color(Role::danger, dark), 0.12);
    case PillTone::dangerText:
    case PillTone::text: return Qt::transparent;
  }
  return {};
}

int Components::pillPadding(PillTone tone) {
  // The two tones with a transparent background need less padding, since they have no visible
  // edge.
  return tone == PillTone::dangerText || tone == PillTone::text ? 4 : 11;
}

QColor Components::pillForegroundFor(const QString& tone, bool dark) const {
  return pillForeground(caseFor(tone, PillTone::neutral), dark);
}

QColor Components::pillBackgroundFor(const QString& tone, bool dark) const {
  return pillBackground(caseFor(tone, PillTone::neutral), dark);
}

int Components::pillPaddingFor(const QString& tone) const { return pillPadding(caseFor(tone, PillTone::neutral)); }

// Finds the largest width that lets all pills fit in `room` when wider ones are cut to it. For
// widths 50, 100 and 200 in 240, the 50 is within its share of 80 and stays, leaving 190; the 100
// exceeds its share of 95, so the cap is 95 and 50 + 95 + 95 fills the room exactly.
double Components::widthCap(std::vector<double> natural, double room) {
  std::sort(natural.begin(), natural.end());
  // From the narrowest up: a pill within an equal share of what is left
  // keeps its width and leaves the rest to the wider ones.
  for (std::size_t i = 0; i < natural.size(); ++i) {
    const double share = room / static_cast<double>(natural.size() - i);
    // The widths are sorted, so the remaining pills are at least this wide and one cap serves them
    // all. A negative room gives 0, not a negative width.
    if (natural[i] > share) return std::max(0.0, share);
    room -= natural[i];
  }
  // Everything fits at its natural width, or the list is empty, so nothing is capped.
  return std::numeric_limits<double>::infinity();
}

double Components::widthCapFor(const QVariantList& natural, double room) const {
  std::vector<double> widths;
  widths.reserve(static_cast<std::size_t>(natural.size()));
  for (const QVariant& width : natural) widths.push_back(width.toDouble());
  return widthCap(std::move(widths), room);
}

// ---- StatusBanner -----------------------------------------------------------

QColor Components::bannerContent(StatusTone tone, bool dark) {
  switch (tone) {
    case StatusTone::accent: return Theme::color(Role::accentText, dark);
    case StatusTone::warning: return Theme::color(Role::warning, dark);
    case StatusTone::neutral: return Theme::color(Role::textSecondary, dark);
  }
  return {};
}

QColor Components::bannerBackground(StatusTone tone, bool dark) {
  switch (tone) {
    case StatusTone::accent: return Theme::color(Role::accentSoft, dark);
    case StatusTone::warning: return Theme::color(Role::warningSoft, dark);
    case StatusTone::neutral: return Theme::color(Role::field, dark);
  }
  return {};
}

QColor Components::bannerAction(StatusTone tone, bool dark) {
  // Accent and neutral banners share the accent colour here, so the action on a neutral banner
  // stands out from its secondary-coloured text.
  return Theme::color(tone == StatusTone::warning ? Role::warning : Role::accentText, dark);
}

QColor Components::bannerContentFor(const QString& tone, bool dark) const {
  return bannerContent(caseFor(tone, StatusTone::neutral), dark);
}

QColor Components::bannerBackgroundFor(const QString& tone, bool dark) const {
  return bannerBackground(caseFor(tone, StatusTone::neutral), dark);
}

QColor Components::bannerActionFor(const QString& tone, bool dark) const {
  return bannerAction(caseFor(tone, StatusTone::neutral), dark);
}

double Components::bannerFraction(double fraction) const {
  // Converting NaN or an out-of-range double to an integer is undefined, so
  // the percentage is only ever taken of a value inside 0...1.
  if (std::isnan(fraction)) return 0;
  // Infinities are handled too, becoming 0 or 1.
  return std::clamp(fraction, 0.0, 1.0);
}

QString Components::percentLabel(double fraction) const {
  // The cast truncates: 0.999 gives "99%", so "100%" appears only once the fraction reaches 1.
  return QString::number(static_cast<int>(bannerFraction(fraction) * 100)) + QLatin1Char('%');
}

// ---- UpdateBanner -----------------------------------------------------------

QString Components::updateBannerLead(const QString& version) const {
  // The trailing space lets the text that follows the lead join on directly.
  return QStringLiteral("Доступна версия ") + version + QStringLiteral(". ");
}

bool Components::reduceMotion() const { return motion::reduced(); }

}  // namespace plimo
