/*
 * Turns roles, keys and sender ids into colours from three fixed tables. A role indexes its table
 * directly, while a key or id is hashed and reduced modulo the palette's size, so the same text
 * gets the same colour in every run. The two setters feed the effective appearance, and update()
 * signals only when that result flips; the colour getters hold no cached values and look up the
 * table on each read.
 */
#include "PlimoMac/Shell/Theme.h"

namespace plimo {

namespace {

// A 24-bit sRGB value and its alpha.
struct Pair {
  std::uint32_t rgb;
  double alpha;
};

struct Entry {
  Pair dark;
  Pair light;
};

// Indexed by the numeric value of Theme::Role, so the rows must stay in the enum's order. A
// missing row would still compile and leave the last role fully transparent, since the array fills
// up with zeros.
constexpr std::array<Entry, Theme::kRoleCount> kRoles{{
    {{0x0E1216, 1}, {0xF5F6F8, 1}},        // canvas
    {{0x141A20, 1}, {0xECEEF2, 1}},        // sidebar
    {{0x161B22, 1}, {0xFFFFFF, 1}},        // surface
    {{0x1C232B, 1}, {0xFAFBFD, 1}},        // surfaceRaised
    {{0xFFFFFF, 0.07}, {0x101418, 0.06}},  // field
    {{0xFFFFFF, 0.11}, {0x101418, 0.09}},  // fieldHover
    {{0xFFFFFF, 0.08}, {0x101418, 0.08}},  // hairline
    {{0xFFFFFF, 0.14}, {0x101418, 0.14}},  // hairlineStrong
    {{0xEAEEF3, 1}, {0x0B1014, 1}},        // textPrimary
    {{0x9AA3AE, 1}, {0x5A6470, 1}},        // textSecondary
    {{0x7A838E, 1}, {0x6E7782, 1}},        // textTertiary
    {{0x36C2D0, 1}, {0x0E7F8C, 1}},        // accent
    {{0x04131A, 1}, {0xFFFFFF, 1}},        // onAccent
    {{0x5FD3DF, 1}, {0x0B6D78, 1}},        // accentText
    {{0x36C2D0, 0.14}, {0x0E7F8C, 0.11}},  // accentSoft
    {{0x36C2D0, 0.16}, {0x0E7F8C, 0.13}},  // selection
    {{0x1C232B, 1}, {0xFFFFFF, 1}},        // bubbleIn
    {{0xFFFFFF, 0.04}, {0x101418, 0.07}},  // bubbleInBorder
    {{0x18434A, 1}, {0xD6EFF2, 1}},        // bubbleMine
    {{0xEAF6F7, 1}, {0x0B1014, 1}},        // bubbleMineText
    {{0xEAF6F7, 0.62}, {0x4D6970, 1}},     // bubbleMineMeta
    {{0x6FDCE7, 1}, {0x0E7F8C, 1}},        // tickRead
    {{0x4CD0A0, 1}, {0x2FA877, 1}},        // online
    {{0xF06B63, 1}, {0xC9423B, 1}},        // danger
    {{0xE6B35F, 1}, {0x8F5A0C, 1}},        // warning
    {{0xE0A84B, 0.16}, {0xE0A84B, 0.20}},  // warningSoft
    {{0x262C33, 1}, {0xFBFBFC, 1}},        // menu
}};

// The position matters: reordering or resizing this list gives existing keys other colours.
constexpr std::array<std::uint32_t, Theme::kAvatarPaletteCount> kAvatarPalette{
    0xC8573A, 0xB07A12, 0x3E8A4F, 0x1F7F8C, 0x3A68B8, 0x6752C2, 0xA8457F, 0x667280,
};

constexpr std::array<Entry, Theme::kSenderPaletteCount> kSenderPalette{{
    {{0xF0936F, 1}, {0xB4502F, 1}},
    {{0x79A8F0, 1}, {0x2F6FB8, 1}},
    {{0x7FCB8C, 1}, {0x3E8A4F, 1}},
    {{0xC39AF0, 1}, {0x8A4FB8, 1}},
}};

// Splits the value into its bytes and scales each to 0–1: 0x36C2D0 gives 54, 194 and 208, so about
// 0.21, 0.76 and 0.82.
QColor make(Pair pair) {
  return QColor::fromRgbF(static_cast<float>((pair.rgb >> 16) & 0xFF) / 255.0f,
                          static_cast<float>((pair.rgb >> 8) & 0xFF) / 255.0f,
                          static_cast<float>(pair.rgb & 0xFF) / 255.0f, static_cast<float>(pair.alpha));
}

QColor resolve(const Entry& entry, bool dark) { return make(dark ? entry.dark : entry.light); }

// Borrows the bytes without copying, so the array must outlive the view. The temporaries passed by
// the callers below live until the end of their full expression, which covers the hashing.
std::string_view utf8View(const QByteArray& bytes) {
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

Theme& Theme::shared() {
  static Theme* theme = new Theme;  // lives as long as the process; QML holds it too
  return *theme;
}

Theme::Theme(QObject* parent) : QObject(parent) {}

QColor Theme::color(Role role, bool dark) { return resolve(kRoles[static_cast<std::size_t>(role)], dark); }

std::uint32_t Theme::paletteHash(std::string_view utf8) {
  std::uint32_t h = 2166136261u;
  for (const char c : utf8) {
    // The cast keeps bytes above 0x7F from being sign-extended, which would change the hash where
    // char is signed. The multiplication wraps modulo 2^32, as the hash requires.
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

// count must not be zero. Empty text hashes to the start value 2166136261, which gives index 5 of
// 8 for avatars and 1 of 4 for senders.
std::size_t Theme::paletteIndex(std::string_view utf8, std::size_t count) { return paletteHash(utf8) % count; }

QColor Theme::avatarPaletteColor(std::size_t index) { return make({kAvatarPalette.at(index), 1}); }

QColor Theme::senderPaletteColor(std::size_t index, bool dark) { return resolve(kSenderPalette.at(index), dark); }

QColor Theme::avatarColor(std::string_view key) {
  return avatarPaletteColor(paletteIndex(key, kAvatarPaletteCount));
}

QColor Theme::senderColor(std::string_view userId, bool dark) {
  return senderPaletteColor(paletteIndex(userId, kSenderPaletteCount), dark);
}

void Theme::setAppAppearance(std::optional<bool> dark) {
  // Taken before the field changes, because update() compares the effective appearance before and
  // after.
  const bool was = this->dark();
  appAppearance_ = dark;
  update(was);
}

void Theme::setSystemPrefersDark(bool dark) {
  const bool was = this->dark();
  systemPrefersDark_ = dark;
  update(was);
}

void Theme::update(bool wasDark) {
  // While the application has its own choice, a change of the system's preference is stored but
  // ends here without a signal.
  if (dark() == wasDark) return;
  // Said before the colours change and taken back after, so every ease
  // already knows when the new colours reach it.
  switching_ = true;
  emit switchingChanged();
  emit darkChanged();
  switching_ = false;
  emit switchingChanged();
}

QColor Theme::avatarColorFor(const QString& key) const { return avatarColor(utf8View(key.toUtf8())); }

QColor Theme::senderColorFor(const QString& userId, bool dark) const {
  return senderColor(utf8View(userId.toUtf8()), dark);
}

QVariantList Theme::avatarPaletteList() const {
  QVariantList list;
  for (std::size_t i = 0; i < kAvatarPaletteCount; ++i) list.append(avatarPaletteColor(i));
  return list;
}

QVariantList Theme::senderPaletteList() const {
  QVariantList list;
  // Uses the appearance in effect, so the list is out of date after darkChanged and has to be read
  // again.
  for (std::size_t i = 0; i < kSenderPaletteCount; ++i) list.append(senderPaletteColor(i, dark()));
  return list;
}

}  // namespace plimo
