#pragma once

// The rules of the composer's text input (ComposerTextView.qml): what Return,
// Shift+Return and Escape do, how tall the input grows (one line up to eight,
// then it scrolls), when a new focus token takes the keyboard focus, and the
// inserter through which other views type into the composer at its caret.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace plimo {

// From this many characters a TextEdit makes the scene nodes of the lines in
// view only, as Qt's own does when its text property is set that long; text
// typed or pasted in never sets it, and every change of the field's size
// (every new line) then made the nodes of the whole text again, a glyph at a
// time.
inline constexpr int kLongText = 10000;

enum class ComposerKey { submit, newline, escape, focusNext, focusPrevious, other };

// Return or Enter submits, with Shift they break the line; Escape cancels;
// Ctrl+Tab moves the keyboard focus on to the next control and
// Ctrl+Shift+Tab back, the way out of a text view in which Tab is typed;
// every other key, Tab and Shift+Tab among them, keeps the text field's own
// handling.
ComposerKey composerKey(int key, Qt::KeyboardModifiers modifiers);

// The height for `used` points of laid-out text: at least one line, at most
// eight, plus the 5-point insets above and below, rounded up.
double composerHeight(double used, double lineHeight);
// A new height applies only when it differs by more than half a point, so
// the layout does not swing between neighbouring values.
bool composerNeedsResize(double current, double target);
// A custom pack emoji is one character on screen but an emoji and a run of
// invisible tag characters in the text: Backspace (Delete when `forward`)
// at `cursor` takes it whole. The other end of what goes, or -1 when the
// character there is no custom emoji and the field deletes as it does.
int packEmojiDeletion(const QString& text, int cursor, bool forward);

class ComposerLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
 public:
  using QObject::QObject;

  // "submit", "newline", "escape", "focusNext", "focusPrevious" or "other".
  Q_INVOKABLE QString keyAction(int key, int modifiers) const;
  Q_INVOKABLE double height(double used, double lineHeight) const { return composerHeight(used, lineHeight); }
  Q_INVOKABLE double minHeight(double lineHeight) const { return composerHeight(0, lineHeight); }
  Q_INVOKABLE bool needsResize(double current, double target) const { return composerNeedsResize(current, target); }
  Q_INVOKABLE int packEmojiDeletion(const QString& text, int cursor, bool forward) const {
    return plimo::packEmojiDeletion(text, cursor, forward);
  }
  // True (and remembered) when `token` differs from the last one acted on;
  // the first call always takes the focus.
  Q_INVOKABLE bool takeFocusToken(const QString& token);
  // Lets `field`, a TextEdit holding `length` characters, draw only the
  // lines in view from the time its text is long (see kLongText).
  Q_INVOKABLE void drawOnlyInView(QQuickItem* field, int length) const;

 private:
  std::optional<QString> focusToken_;
};

// Types text into the composer it was wired to last, at its caret, replacing
// the selection; does nothing once that composer is gone.
class ComposerInserter : public QObject {
  Q_OBJECT
  QML_ELEMENT
 public:
  using QObject::QObject;

  // `view` has a function insertAtCaret(text).
  Q_INVOKABLE void wire(QObject* view) { view_ = view; }
  Q_INVOKABLE void insert(const QString& text);

 private:
  QPointer<QObject> view_;
};

}  // namespace plimo
