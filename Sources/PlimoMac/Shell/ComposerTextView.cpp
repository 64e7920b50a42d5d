#include "PlimoMac/Shell/ComposerTextView.h"

#include "PlimoModels/Stickers.h"
#include "PlimoModels/UnicodeText.h"

#include <QVariant>

#include <algorithm>
#include <cmath>

namespace plimo {

namespace {
constexpr double kInsets = 10;  // 5 points above and below the text
constexpr double kMaxLines = 8;
}  // namespace

ComposerKey composerKey(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter)
    return modifiers.testFlag(Qt::ShiftModifier) ? ComposerKey::newline : ComposerKey::submit;
  if (key == Qt::Key_Escape) return ComposerKey::escape;
  // Plain Tab and Shift+Tab are the text field's own; with Ctrl they leave
  // it, as they leave the desktop's multi-line text views.
  if (modifiers.testFlag(Qt::ControlModifier)) {
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && modifiers.testFlag(Qt::ShiftModifier)))
      return ComposerKey::focusPrevious;
    if (key == Qt::Key_Tab) return ComposerKey::focusNext;
  }
  return ComposerKey::other;
}

double composerHeight(double used, double lineHeight) {
  return std::ceil(std::min(std::max(used, lineHeight) + kInsets, kMaxLines * lineHeight + kInsets));
}

bool composerNeedsResize(double current, double target) { return std::abs(current - target) > 0.5; }

int packEmojiDeletion(const QString& text, int cursor, bool forward) {
  if (cursor < 0 || cursor > text.size()) return -1;
  int start = 0;
  for (const std::string& character : graphemes(text.toStdString())) {
    const int end = start + int(QString::fromStdString(character).size());
    if ((forward ? start == cursor : end == cursor) && PackEmoji::stickerID(character)) return forward ? end : start;
    if (start >= cursor) break;
    start = end;
  }
  return -1;
}

QString ComposerLogic::keyAction(int key, int modifiers) const {
  switch (composerKey(key, Qt::KeyboardModifiers(modifiers))) {
    case ComposerKey::submit: return QStringLiteral("submit");
    case ComposerKey::newline: return QStringLiteral("newline");
    case ComposerKey::escape: return QStringLiteral("escape");
    case ComposerKey::focusNext: return QStringLiteral("focusNext");
    case ComposerKey::focusPrevious: return QStringLiteral("focusPrevious");
    case ComposerKey::other: return QStringLiteral("other");
  }
  return {};
}

bool ComposerLogic::takeFocusToken(const QString& token) {
  if (focusToken_ && *focusToken_ == token) return false;
  focusToken_ = token;
  return true;
}

void ComposerLogic::drawOnlyInView(QQuickItem* field, int length) const {
  // Kept once set, as Qt keeps it: the nodes of lines out of view were never
  // made, and a field that stopped culling would not make them.
  if (field && length > kLongText) field->setFlag(QQuickItem::ItemObservesViewport);
}

void ComposerInserter::insert(const QString& text) {
  if (view_) QMetaObject::invokeMethod(view_, "insertAtCaret", Q_ARG(QVariant, QVariant(text)));
}

}  // namespace plimo
