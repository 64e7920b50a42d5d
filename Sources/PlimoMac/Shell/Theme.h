#pragma once

// The colours the views draw with: 27 named roles, each with a dark and a
// light value, the fixed avatar palette and the sender palette. QML reads the
// one `Theme` object; its colour properties change together with `dark`, so
// every binding recolours at once without rebuilding a view.
//
// The appearance in effect is the application's own choice when one is set
// (AppearanceSetting), else the system's preference.

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace plimo {

class Theme : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
  // True only while the appearance changes: the colours' eases take no time
  // then, so a switch recolours everything at once and nothing fades from
  // the old appearance's colours into the new one's.
  Q_PROPERTY(bool switching READ switching NOTIFY switchingChanged)
  Q_PROPERTY(QColor canvas READ canvas NOTIFY darkChanged)
  Q_PROPERTY(QColor sidebar READ sidebar NOTIFY darkChanged)
  Q_PROPERTY(QColor surface READ surface NOTIFY darkChanged)
  Q_PROPERTY(QColor surfaceRaised READ surfaceRaised NOTIFY darkChanged)
  Q_PROPERTY(QColor field READ field NOTIFY darkChanged)
  Q_PROPERTY(QColor fieldHover READ fieldHover NOTIFY darkChanged)
  Q_PROPERTY(QColor hairline READ hairline NOTIFY darkChanged)
  Q_PROPERTY(QColor hairlineStrong READ hairlineStrong NOTIFY darkChanged)
  Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY darkChanged)
  Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY darkChanged)
  Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY darkChanged)
  Q_PROPERTY(QColor accent READ accent NOTIFY darkChanged)
  Q_PROPERTY(QColor onAccent READ onAccent NOTIFY darkChanged)
  Q_PROPERTY(QColor accentText READ accentText NOTIFY darkChanged)
  Q_PROPERTY(QColor accentSoft READ accentSoft NOTIFY darkChanged)
  Q_PROPERTY(QColor selection READ selection NOTIFY darkChanged)
  Q_PROPERTY(QColor bubbleIn READ bubbleIn NOTIFY darkChanged)
  Q_PROPERTY(QColor bubbleInBorder READ bubbleInBorder NOTIFY darkChanged)
  Q_PROPERTY(QColor bubbleMine READ bubbleMine NOTIFY darkChanged)
  Q_PROPERTY(QColor bubbleMineText READ bubbleMineText NOTIFY darkChanged)
  Q_PROPERTY(QColor bubbleMineMeta READ bubbleMineMeta NOTIFY darkChanged)
  Q_PROPERTY(QColor tickRead READ tickRead NOTIFY darkChanged)
  Q_PROPERTY(QColor online READ online NOTIFY darkChanged)
  Q_PROPERTY(QColor danger READ danger NOTIFY darkChanged)
  Q_PROPERTY(QColor warning READ warning NOTIFY darkChanged)
  Q_PROPERTY(QColor warningSoft READ warningSoft NOTIFY darkChanged)
  Q_PROPERTY(QColor menu READ menu NOTIFY darkChanged)
  Q_PROPERTY(QVariantList avatarPalette READ avatarPaletteList CONSTANT)
  Q_PROPERTY(QVariantList senderPalette READ senderPaletteList NOTIFY darkChanged)

 public:
  // The named colours, in declaration order.
  enum class Role {
    canvas, sidebar, surface, surfaceRaised, field, fieldHover, hairline, hairlineStrong,
    textPrimary, textSecondary, textTertiary, accent, onAccent, accentText, accentSoft, selection,
    bubbleIn, bubbleInBorder, bubbleMine, bubbleMineText, bubbleMineMeta, tickRead, online,
    danger, warning, warningSoft, menu,
  };
  Q_ENUM(Role)
  static constexpr std::size_t kRoleCount = 27;
  static constexpr std::size_t kAvatarPaletteCount = 8;
  static constexpr std::size_t kSenderPaletteCount = 4;

  // The one theme of the process, made on first use.
  static Theme& shared();
  explicit Theme(QObject* parent = nullptr);

  // A role's value in one appearance.
  static QColor color(Role role, bool dark);

  // The 32-bit FNV-1a hash of the text's bytes (UTF-8), taken unchanged: no
  // trimming, case folding or normalisation.
  static std::uint32_t paletteHash(std::string_view utf8);
  // paletteHash modulo `count`.
  static std::size_t paletteIndex(std::string_view utf8, std::size_t count);

  static QColor avatarPaletteColor(std::size_t index);
  static QColor senderPaletteColor(std::size_t index, bool dark);
  // The avatar colour of a key (or title) and the name colour of a sender id
  // (an absent sender is the empty text).
  static QColor avatarColor(std::string_view key);
  static QColor senderColor(std::string_view userId, bool dark);

  bool dark() const { return appAppearance_.value_or(systemPrefersDark_); }
  // The application's own appearance: true dark, false light, nothing to
  // follow the system.
  void setAppAppearance(std::optional<bool> dark);
  std::optional<bool> appAppearance() const { return appAppearance_; }
  // Fed by the platform's preference watcher; light until told otherwise.
  void setSystemPrefersDark(bool dark);
  bool systemPrefersDark() const { return systemPrefersDark_; }

  // For QML. senderColorFor takes the appearance as an argument so that a
  // binding that passes Theme.dark re-evaluates when it changes.
  Q_INVOKABLE QColor avatarColorFor(const QString& key) const;
  Q_INVOKABLE QColor senderColorFor(const QString& userId, bool dark) const;

  QColor canvas() const { return current(Role::canvas); }
  QColor sidebar() const { return current(Role::sidebar); }
  QColor surface() const { return current(Role::surface); }
  QColor surfaceRaised() const { return current(Role::surfaceRaised); }
  QColor field() const { return current(Role::field); }
  QColor fieldHover() const { return current(Role::fieldHover); }
  QColor hairline() const { return current(Role::hairline); }
  QColor hairlineStrong() const { return current(Role::hairlineStrong); }
  QColor textPrimary() const { return current(Role::textPrimary); }
  QColor textSecondary() const { return current(Role::textSecondary); }
  QColor textTertiary() const { return current(Role::textTertiary); }
  QColor accent() const { return current(Role::accent); }
  QColor onAccent() const { return current(Role::onAccent); }
  QColor accentText() const { return current(Role::accentText); }
  QColor accentSoft() const { return current(Role::accentSoft); }
  QColor selection() const { return current(Role::selection); }
  QColor bubbleIn() const { return current(Role::bubbleIn); }
  QColor bubbleInBorder() const { return current(Role::bubbleInBorder); }
  QColor bubbleMine() const { return current(Role::bubbleMine); }
  QColor bubbleMineText() const { return current(Role::bubbleMineText); }
  QColor bubbleMineMeta() const { return current(Role::bubbleMineMeta); }
  QColor tickRead() const { return current(Role::tickRead); }
  QColor online() const { return current(Role::online); }
  QColor danger() const { return current(Role::danger); }
  QColor warning() const { return current(Role::warning); }
  QColor warningSoft() const { return current(Role::warningSoft); }
  QColor menu() const { return current(Role::menu); }

  QVariantList avatarPaletteList() const;
  QVariantList senderPaletteList() const;

  bool switching() const { return switching_; }

 signals:
  void darkChanged();
  void switchingChanged();

 private:
  QColor current(Role role) const { return color(role, dark()); }
  void update(bool wasDark);

  std::optional<bool> appAppearance_;
  bool systemPrefersDark_ = false;
  bool switching_ = false;
};

}  // namespace plimo
