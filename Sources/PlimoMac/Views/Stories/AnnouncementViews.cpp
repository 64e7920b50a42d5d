/*
 * Turns announcements into the property maps that tiles and the details sheet are drawn from, and
 * paints their gradient. AnnLook::of() resolves a style to colours, entry() joins that look with
 * the text, art and button rules, and detailsOf() extends the result for the sheet.
 * AnnouncementsSlotLogic rebuilds its rows on its own changed signal, and its tile actions look
 * the announcement up by id before handing it to the stories state. The open sheet works from its
 * own copy, so it does not depend on the announcement staying visible.
 */
#include "PlimoMac/Views/Stories/AnnouncementViews.h"

#include "PlimoMac/State/AppState.h"
#include "PlimoModels/UnicodeText.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace plimo {

namespace {

QString annText(const std::string& text) { return QString::fromStdString(text); }

QColor hexColor(const char* text) { return QColor(QString::fromLatin1(text)); }

// Missing text and text that trims to nothing count alike.
bool blank(const std::optional<std::string>& text) {
  return !text || trimmed(*text, TrimSet::spacesAndTabs).empty();
}

QVariantList colorList(const std::vector<QColor>& colors) {
  QVariantList out;
  for (const QColor& c : colors) out.append(c);
  return out;
}

}  // namespace

// Resolves a style name to its look. A missing or unknown style, and a custom one whose colours
// cannot be read, end at the three-colour default at the bottom.
AnnLook AnnLook::of(const AnnouncementDTO& a) {
  // The named styles share this shape: two colours without stops, at 135 degrees.
  const auto two = [](const char* from, const char* to, QColor fg, bool light, bool neon) {
    return AnnLook{{hexColor(from), hexColor(to)}, std::nullopt, 135, fg, light, neon};
  };
  const std::string style = a.style.value_or("");
  if (style == "ocean") return two("#0F8A9A", "#2456D8", Qt::white, true, false);
  if (style == "sunset") return two("#FF8A4C", "#FF3D77", Qt::white, true, false);
  if (style == "forest") return two("#23A06F", "#0F5F73", Qt::white, true, false);
  if (style == "festive") return two("#C81E3C", "#F2622E", Qt::white, true, false);
  // Dark text on a bright fill. It is not marked light, so entry() derives the body and close
  // colours from this text colour and not from white.
  if (style == "warning") return two("#F6C343", "#EE8A1C", hexColor("#2A1A00"), false, false);
  if (style == "graphite") return two("#2C333D", "#171C23", hexColor("#EAEEF3"), false, false);
  // Both ends are the same colour, so the fill is flat. The neon flag makes entry() turn the glow
  // on whatever the effect is.
  if (style == "neon") return two("#0F141A", "#0F141A", hexColor("#EAEEF3"), false, true);
  if (style == "custom") {
    const auto from = announcements::annHex(a.color_from);
    const auto to = announcements::annHex(a.color_to);
    // One unreadable colour drops both and falls through to the default. Custom looks take white
    // text whatever their colours are, and 120 degrees when no angle is given.
    if (from && to)
      return AnnLook{{*from, *to}, std::nullopt, a.angle ? static_cast<double>(*a.angle) : 120.0, Qt::white, true,
                     false};
  }
  // The middle colour sits at 0.55, a little past halfway, so this look needs explicit stops.
  return AnnLook{{hexColor("#17B3C7"), hexColor("#5B5BD6"), hexColor("#C45AD6")},
                 std::vector<double>{0, 0.55, 1},
                 120,
                 Qt::white,
                 true,
                 false};
}

namespace announcements {

QColor neonEdge() { return hexColor("#36C2D0"); }

// Reads a six-digit RGB colour and gives nothing for any other text. Every # is dropped, wherever
// it stands, so "#FF8A4C" and "FF8A4C" both give 255, 138, 76.
std::optional<QColor> annHex(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string digits;
  for (char c : *text)
    if (c != '#') digits.push_back(c);
  if (digits.size() != 6) return std::nullopt;
  std::size_t at = 0;
  bool negative = false;
  // A leading sign is accepted and takes one of the six places, so "+12345" is read as 0x012345,
  // which is 1, 35, 69.
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    at = 1;
  }
  if (at == digits.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; at < digits.size(); ++at) {
    const char c = digits[at];
    int d = 0;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    value = value * 16 + d;
  }
  if (negative) value = -value;
  // A negative value becomes its two's complement, of which the low 24 bits are used: "-00001"
  // gives white.
  const auto bits = static_cast<std::uint64_t>(value);
  return QColor(static_cast<int>((bits >> 16) & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                static_cast<int>(bits & 0xFF));
}

// Keys match exactly, case included. A missing or unknown key gives the star, and so does art that
// holds an emoji.
QString symbol(const std::optional<std::string>& key) {
  static const std::pair<const char*, const char*> table[] = {
      {"megaphone", "megaphone.fill"}, {"video", "video.fill"},   {"userplus", "person.badge.plus"},
      {"users", "person.2.fill"},      {"gift", "gift.fill"},     {"heart", "heart.fill"},
      {"shield", "checkmark.shield"},  {"bell", "bell.fill"},     {"phone", "phone.fill"},
      {"badge", "checkmark.seal.fill"}, {"lock", "lock"},         {"info", "info.circle"},
  };
  if (key)
    for (const auto& [name, system] : table)
      if (*key == name) return QString::fromLatin1(system);
  return QStringLiteral("star.fill");
}

// The ends of the gradient line in a unit square with y pointing down. 0 degrees runs from bottom
// to top and 90 from left to right; 135 goes from about (0.15, 0.15) to (0.85, 0.85), towards the
// lower right.
std::pair<QPointF, QPointF> gradientEnds(double angleDegrees) {
  const double a = angleDegrees * std::numbers::pi / 180.0;
  const double s = std::sin(a);
  const double c = std::cos(a);
  return {QPointF(0.5 - 0.5 * s, 0.5 + 0.5 * c), QPointF(0.5 + 0.5 * s, 0.5 - 0.5 * c)};
}

// A missing action counts the same as "none".
bool actionable(const AnnouncementDTO& a) { return a.action && *a.action != "none"; }

// The button's text, or nothing when the announcement has no action or its text is blank, so a
// label without an action is not offered.
std::optional<QString> cta(const AnnouncementDTO& a) {
  if (!actionable(a)) return std::nullopt;
  const std::string text = trimmed(a.cta_text.value_or(""), TrimSet::spacesAndTabs);
  if (text.empty()) return std::nullopt;
  return annText(text);
}

QString subscriberWord(std::int64_t count) {
  const std::int64_t n = count < 0 ? -count : count;
  // Russian picks the form by the last digit, except for 11 to 14: 1 and 21 take the first form, 2
  // and 22 the second, while 5, 11 and 12 take the third.
  if (n % 10 == 1 && n % 100 != 11) return QStringLiteral("подписчик");
  if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14)) return QStringLiteral("подписчика");
  return QStringLiteral("подписчиков");
}

// Without a name there is no line, even if a count is known. A channel "News" with 21 subscribers
// gives "News · 21 подписчик", and without a count just "News".
std::optional<QString> legacyChannelLine(const AnnouncementDTO& a) {
  if (!a.channel_name) return std::nullopt;
  QString line = annText(*a.channel_name);
  if (a.channel_subscriber_count)
    line += QStringLiteral(" · ") + QString::number(*a.channel_subscriber_count) + QLatin1Char(' ') +
            subscriberWord(*a.channel_subscriber_count);
  return line;
}

QString buttonTitle(const std::optional<AnnouncementDTO::Details>& details) {
  // Missing details, a missing text and a blank one all lead to the default title.
  const std::string text =
      trimmed(details && details->button_text ? *details->button_text : std::string(), TrimSet::spacesAndTabs);
  return text.empty() ? QStringLiteral("Понятно") : annText(text);
}

// Both flags count as true when missing, so the choice is hidden only when one of them is
// explicitly false.
bool showsNeverAgain(const AnnouncementDTO& a) {
  const bool detailsAllow = !a.details || a.details->show_never_again.value_or(true);
  return detailsAllow && a.dismissible.value_or(true);
}

// The link the sheet's button opens, or nothing when it only closes the sheet. A missing action
// means "close", and any other action still needs a target that is not blank.
std::optional<std::string> detailsButtonLink(const AnnouncementDTO::Details& details) {
  const std::string target = trimmed(details.button_target.value_or(""), TrimSet::spacesAndTabs);
  const std::string action = details.button_action.value_or("close");
  if (action == "close" || target.empty()) return std::nullopt;
  return target;
}

}  // namespace announcements

// ---- the slot ----

AnnouncementsSlotLogic::AnnouncementsSlotLogic(QObject* parent) : StateView(parent) {
  // Connected to the object's own signal, so whatever emits changed also brings the rows up to
  // date.
  connect(this, &AnnouncementsSlotLogic::changed, this, &AnnouncementsSlotLogic::refreshRows);
}

void AnnouncementsSlotLogic::refreshRows() {
  QList<QVariantMap> rows;
  for (const QVariant& entry : entries()) {
    const QVariantMap map = entry.toMap();
    // The id is repeated beside the entry map, so each row carries it as a value of its own.
    rows.append({{QStringLiteral("id"), map.value(QStringLiteral("id"))}, {QStringLiteral("entry"), map}});
  }
  rows_.setRows(rows);
}

void AnnouncementsSlotLogic::watch(AppState& state) { follow(state.stories(), &StoriesState::announcementsChanged); }

QVariantMap AnnouncementsSlotLogic::entry(const AnnouncementDTO& a) {
  const AnnLook look = AnnLook::of(a);
  const bool strip = a.kind == "strip";
  // Without an art type a card is taken for a picture and a strip for an icon. An unknown type
  // gives a strip an icon and a card the symbol; a strip shows a picture only when its type says
  // so.
  const std::string artType = a.art_type.value_or(strip ? "" : "picture");
  QString artMode = QStringLiteral("symbol");
  if (artType == "picture") artMode = QStringLiteral("picture");
  else if (artType == "icon" || strip) artMode = QStringLiteral("icon");
  const bool dismissible = a.dismissible.value_or(true);
  const bool warning = a.style == "warning";
  // The text colour at 78 % stays only for looks that are neither light nor neon, which are
  // warning and graphite. The two cases below replace it.
  QColor bodyColor = look.fg;
  bodyColor.setAlphaF(0.78f);
  if (look.light) bodyColor = QColor::fromRgbF(1, 1, 1, 0.86f);
  else if (look.neon) bodyColor = hexColor("#9AA3AE");
  QColor closeColor = look.light ? QColor::fromRgbF(1, 1, 1, 0.9f) : look.fg;
  const auto [start, end] = announcements::gradientEnds(look.angle);
  // Left empty when the look has no stops, which AnnouncementFill takes as evenly spread colours.
  QVariantList stops;
  if (look.stops)
    for (double s : *look.stops) stops.append(s);
  // The glow follows the last gradient colour. The check is needed because back() on an empty list
  // is undefined.
  const QColor lastColor = look.colors.empty() ? QColor(Qt::white) : look.colors.back();
  const auto call = announcements::cta(a);
  // Just one of padFactor and padFixed is non-zero: 0.33 for a picture, otherwise 92 for an icon
  // or 36 for a symbol. stripTrailing is 30 when the strip can be dismissed and 10 when not.
  // Graphite is neither light nor warning, so its card pill shares the neon edge colour. Missing
  // art becomes 🎉 for a picture and the star for a symbol.
  return QVariantMap{
      {"id", annText(a.announcement_id)},
      {"strip", strip},
      {"title", annText(a.title)},
      {"body", a.body ? annText(*a.body) : QString()},
      {"bodyShown", !blank(a.body)},
      {"artMode", artMode},
      {"art", a.art ? annText(*a.art) : QStringLiteral("🎉")},
      {"symbol", announcements::symbol(a.art)},
      {"colors", colorList(look.colors)},
      {"stops", stops},
      {"angle", look.angle},
      {"start", start},
      {"end", end},
      {"fg", look.fg},
      {"light", look.light},
      {"neon", look.neon},
      {"glow", a.effect == "glow" || look.neon},
      {"glowColor", look.neon ? announcements::neonEdge() : lastColor},
      {"bodyColor", bodyColor},
      {"closeColor", closeColor},
      {"cta", call.value_or(QString())},
      {"stripPillFill", QColor::fromRgbF(1, 1, 1, look.light ? 0.95f : 0.55f)},
      {"cardPillFill", look.light ? QColor(Qt::white) : warning ? hexColor("#2A1A00") : announcements::neonEdge()},
      {"cardPillText", look.light ? hexColor("#10151B") : warning ? QColor(Qt::white) : hexColor("#06282C")},
      {"dismissible", dismissible},
      {"actionable", announcements::actionable(a)},
      {"stripTrailing", dismissible ? 30 : 10},
      {"padFactor", artMode == QStringLiteral("picture") ? 0.33 : 0.0},
      {"padFixed", artMode == QStringLiteral("picture") ? 0 : artMode == QStringLiteral("icon") ? 92 : 36},
      // The legacy card (an announcement without a banner kind) and the
      // particle effect of a banner.
      {"legacy", !a.isV2()},
      {"legacyChannel", a.target_type == "channel"},
      {"legacyChannelLine", announcements::legacyChannelLine(a).value_or(QString())},
      {"legacyVerified", a.channel_name.has_value() && a.channel_is_verified.value_or(false)},
      {"effect", a.effect ? annText(*a.effect) : QString()},
      {"accessibleName", annText(a.title) + QStringLiteral(". ") + (a.body ? annText(*a.body) : QString())},
  };
}

QVariantMap AnnouncementsSlotLogic::detailsOf(const AnnouncementDTO& a) {
  // Starts from the tile's map, so the sheet has the same colours and gradient; the inserts below
  // add keys and replace artMode.
  QVariantMap out = entry(a);
  // The sheet shows the picture only when the server asks for one; a card
  // takes an announcement without art_type for a picture, the sheet does not.
  out.insert("artMode", a.art_type == "picture" ? QStringLiteral("picture") : QStringLiteral("icon"));
  const auto& d = a.details;
  // A title in the details wins over the announcement's own, even when it is empty, since only its
  // presence is checked.
  out.insert("sheetTitle", d && d->title ? annText(*d->title) : annText(a.title));
  out.insert("caption", d && !blank(d->caption) ? annText(*d->caption).toUpper() : QString());
  out.insert("text", d && !blank(d->text) ? annText(*d->text) : QString());
  // Stays an empty list when there are no points. A point without an icon gets the star.
  QVariantList points;
  if (d && d->points)
    for (const auto& p : *d->points)
      points.append(QVariantMap{{"symbol", announcements::symbol(p.icon)},
                                {"title", p.title ? annText(*p.title) : QString()},
                                {"text", p.text ? annText(*p.text) : QString()}});
  out.insert("points", points);
  out.insert("buttonTitle", announcements::buttonTitle(d));
  out.insert("neverAgain", announcements::showsNeverAgain(a));
  return out;
}

QVariantList AnnouncementsSlotLogic::entries() const {
  QVariantList out;
  if (!state_) return out;
  for (const AnnouncementDTO& a : state_->stories()->visibleAnnouncements()) out.append(entry(a));
  return out;
}

// Built from the stored copy, so it is an empty map exactly when no announcement is held.
QVariantMap AnnouncementsSlotLogic::details() const { return detailsOf_ ? detailsOf(*detailsOf_) : QVariantMap(); }

// Searches only what is visible now. An id that has left the list, or a missing state, finds
// nothing, and that is why shown(), tap() and close() can use state_ without a check of their own.
std::optional<AnnouncementDTO> AnnouncementsSlotLogic::find(const QString& id) const {
  if (!state_) return std::nullopt;
  for (const AnnouncementDTO& a : state_->stories()->visibleAnnouncements())
    if (annText(a.announcement_id) == id) return a;
  return std::nullopt;
}

void AnnouncementsSlotLogic::appear() {
  if (!state_) return;
  // Does nothing unless PLIMO_SCENE is "announcement-details". Then the sheet opens on the first
  // visible announcement that has details, without a tap being reported to the stories state.
  const auto scene = state_->environment().variables.find("PLIMO_SCENE");
  if (scene == state_->environment().variables.end() || scene->second != "announcement-details") return;
  for (const AnnouncementDTO& a : state_->stories()->visibleAnnouncements()) {
    if (!a.details) continue;
    detailsOf_ = a;
    detailsID_ = annText(a.announcement_id);
    emit detailsChanged();
    return;
  }
}

void AnnouncementsSlotLogic::shown(const QString& id) {
  if (const auto a = find(id)) state_->stories()->announcementShown(*a);
}

void AnnouncementsSlotLogic::tap(const QString& id) {
  const auto a = find(id);
  // The tap is handed over first, and the sheet opens only when tapAnnouncement() answers true.
  if (!a || !state_->stories()->tapAnnouncement(*a)) return;
  detailsOf_ = a;
  detailsID_ = id;
  emit detailsChanged();
}

void AnnouncementsSlotLogic::close(const QString& id) {
  if (const auto a = find(id)) state_->stories()->dismissAnnouncement(*a);
}

void AnnouncementsSlotLogic::pressDetailsButton() {
  // Copied before closeDetails() clears the member, as the link is read from it afterwards. The
  // sheet closes in every case, with or without a link to open.
  const auto a = detailsOf_;
  closeDetails();
  if (!a || !a->details || !state_) return;
  if (const auto link = announcements::detailsButtonLink(*a->details)) state_->links()->openLink(*link);
}

void AnnouncementsSlotLogic::neverAgain() {
  // Copied for the same reason: the dismissal comes after the sheet's own copy is gone.
  const auto a = detailsOf_;
  closeDetails();
  if (a && state_) state_->stories()->dismissAnnouncement(*a);
}

void AnnouncementsSlotLogic::closeDetails() {
  // Closing a sheet that is already closed must not signal a change.
  if (!detailsOf_ && detailsID_.isEmpty()) return;
  detailsOf_.reset();
  detailsID_.clear();
  emit detailsChanged();
}

// ---- the gradient ----

AnnouncementFill::AnnouncementFill(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void AnnouncementFill::setColors(const QVariantList& colors) {
  colors_ = colors;
  emit lookChanged();
  update();
}

void AnnouncementFill::setStops(const QVariantList& stops) {
  stops_ = stops;
  emit lookChanged();
  update();
}

void AnnouncementFill::setAngle(double angle) {
  angle_ = angle;
  emit lookChanged();
  update();
}

void AnnouncementFill::setRadius(double radius) {
  radius_ = radius;
  emit lookChanged();
  update();
}

void AnnouncementFill::paint(QPainter* painter) {
  const QRectF box(QPointF(0, 0), size());
  if (box.isEmpty() || colors_.isEmpty()) return;
  const auto [start, end] = announcements::gradientEnds(angle_);
  // The unit ends are stretched to the box, so the angle on screen follows its proportions. At 135
  // degrees a 200 × 100 box runs from about (29, 15) to (171, 85).
  QLinearGradient gradient(QPointF(start.x() * box.width(), start.y() * box.height()),
                           QPointF(end.x() * box.width(), end.y() * box.height()));
  const qsizetype n = colors_.size();
  if (!stops_.isEmpty()) {
    // Only complete pairs are used, so a surplus colour or stop is ignored and never read past the
    // end of its list.
    for (qsizetype i = 0; i < std::min(n, stops_.size()); ++i)
      gradient.setColorAt(stops_.at(i).toDouble(), colors_.at(i).value<QColor>());
  } else {
    // Spreads the colours evenly: three land at 0, 0.5 and 1. A single colour is placed at 0,
    // which avoids dividing by zero.
    for (qsizetype i = 0; i < n; ++i)
      gradient.setColorAt(n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1),
                          colors_.at(i).value<QColor>());
  }
  QPainterPath shape;
  shape.addRoundedRect(box, radius_, radius_);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(shape, gradient);
}

}  // namespace plimo
