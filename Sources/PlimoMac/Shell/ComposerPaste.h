#pragma once

// A long text pasted into a composer goes into its text field a piece at a
// time, one piece a frame, so that the window keeps drawing and taking input
// while the text is laid out: put in at once, a text of 100,000 characters
// is shaped and drawn whole before the window's thread gets back to its
// event loop, which took seconds with many emoji. Pieces are whole lines
// (a line is laid out whole whenever any of it changes), and grow or shrink
// so that each stays near a small budget of time. Together they are one step to undo, and the caret
// follows the text in. A short text goes in at once.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QTextCursor>
#include <QTimer>
#include <QtGlobal>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class ComposerPaste : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The TextEdit the text goes into.
  Q_PROPERTY(QQuickItem* field READ field WRITE setField NOTIFY fieldChanged)
  // A paste is still going in.
  Q_PROPERTY(bool active READ active NOTIFY activeChanged)

 public:
  // Texts up to this long go in at once; it is also the first piece.
  static constexpr qsizetype kFirstPiece = 2000;
  static constexpr qsizetype kSmallestPiece = 250;
  static constexpr qsizetype kLargestPiece = 50000;
  // The time one piece may take to go in and be laid out; drawing it in the
  // frame after takes about as long again.
  static constexpr double kPieceBudgetMs = 12;

  explicit ComposerPaste(QObject* parent = nullptr);
  ~ComposerPaste() override;

  QQuickItem* field() const { return field_; }
  void setField(QQuickItem* field);
  bool active() const { return active_; }

  // The clipboard's text in place of the field's selection (or at its
  // caret); false when the clipboard holds no text, and the field's own
  // paste may run.
  Q_INVOKABLE bool pasteClipboard();
  // `text` in place of the characters from `start` to `end` of the field.
  Q_INVOKABLE void paste(int start, int end, const QString& text);
  // What is left of the paste goes in now: before a key is typed, so the
  // key lands after the whole text, and before the text is sent.
  Q_INVOKABLE void finish();
  // What is left is dropped: the field's text was replaced.
  Q_INVOKABLE void cancel();

 signals:
  void fieldChanged();
  void activeChanged();

 private:
  void putNextPiece();
  void waitForFrame();
  void setActive(bool active);
  void stopWaiting();

  QPointer<QQuickItem> field_;
  QTextCursor cursor_;
  QString text_;
  qsizetype next_ = 0;
  qsizetype pieceSize_ = kFirstPiece;
  bool active_ = false;
  QTimer fallback_;
  QMetaObject::Connection frame_;
  // Counts the waits for a frame; a frame told late belongs to an old one.
  quint64 waits_ = 0;
};

}  // namespace plimo
