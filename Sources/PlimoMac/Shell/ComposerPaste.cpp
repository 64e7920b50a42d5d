#include "PlimoMac/Shell/ComposerPaste.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace plimo {

namespace {

// When no frame follows a piece (a window that is not drawn), the next
// piece goes in after this long.
constexpr int kFrameWaitMs = 100;

QTextDocument* documentOf(QQuickItem* field) {
  if (!field) return nullptr;
  auto* document = field->property("textDocument").value<QQuickTextDocument*>();
  return document ? document->textDocument() : nullptr;
}

// Where the piece that starts at `from` of `text` ends: after the last line
// break within `size` characters, or after the first one past them when
// there is none (a longer line goes whole), or at the text's end.
qsizetype composerPieceEnd(const QString& text, qsizetype from, qsizetype size) {
  const qsizetype length = text.size();
  if (from >= length) return length;
  const qsizetype limit = std::min(length, from + std::max<qsizetype>(size, 1));
  if (limit == length) return length;
  // A line is laid out whole whenever any of it changes: a piece that ended
  // inside one would have the whole line laid out again with the next, so
  // pieces take whole lines, and a line longer than a piece goes alone.
  const qsizetype lastBreak = text.lastIndexOf(QLatin1Char('\n'), limit - 1);
  if (lastBreak >= from) return lastBreak + 1;
  const qsizetype nextBreak = text.indexOf(QLatin1Char('\n'), limit);
  return nextBreak < 0 ? length : nextBreak + 1;
}

// The size of the next piece, from the size of the last one and the time it
// took against the budget; within the smallest and the largest piece.
qsizetype composerNextPieceSize(qsizetype last, double elapsedMs) {
  const double scaled = static_cast<double>(last) * ComposerPaste::kPieceBudgetMs / std::max(elapsedMs, 0.5);
  // Grows at most fourfold at a time: a piece of short lines is quicker than
  // one of emoji that may follow it.
  const double bounded = std::min(scaled, static_cast<double>(last) * 4);
  return std::clamp(static_cast<qsizetype>(std::llround(bounded)), ComposerPaste::kSmallestPiece,
                    ComposerPaste::kLargestPiece);
}

}  // namespace

ComposerPaste::ComposerPaste(QObject* parent) : QObject(parent) {
  fallback_.setSingleShot(true);
  connect(&fallback_, &QTimer::timeout, this, [this] {
    stopWaiting();
    putNextPiece();
  });
}

ComposerPaste::~ComposerPaste() { stopWaiting(); }

void ComposerPaste::setField(QQuickItem* field) {
  if (field == field_) return;
  cancel();
  field_ = field;
  emit fieldChanged();
}

bool ComposerPaste::pasteClipboard() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QString text = clipboard ? clipboard->text() : QString();
  if (text.isEmpty() || !field_) return false;
  paste(field_->property("selectionStart").toInt(), field_->property("selectionEnd").toInt(), text);
  return true;
}

void ComposerPaste::paste(int start, int end, const QString& text) {
  finish();
  QTextDocument* document = documentOf(field_);
  if (!document) return;
  const int length = std::max(0, document->characterCount() - 1);
  start = std::clamp(start, 0, length);
  end = std::clamp(end, start, length);
  cursor_ = QTextCursor(document);
  cursor_.setPosition(start);
  cursor_.setPosition(end, QTextCursor::KeepAnchor);
  text_ = text;
  pieceSize_ = kFirstPiece;
  next_ = composerPieceEnd(text_, 0, pieceSize_);
  // The selection goes with the first piece, in the one edit block that
  // the later pieces join.
  cursor_.beginEditBlock();
  cursor_.insertText(text_.left(next_));
  cursor_.endEditBlock();
  if (next_ >= text_.size()) {
    cancel();
    return;
  }
  setActive(true);
  waitForFrame();
}

void ComposerPaste::putNextPiece() {
  if (!active_) return;
  if (cursor_.isNull() || !field_) {
    cancel();
    return;
  }
  QElapsedTimer clock;
  clock.start();
  const qsizetype end = composerPieceEnd(text_, next_, pieceSize_);
  cursor_.joinPreviousEditBlock();
  cursor_.insertText(text_.mid(next_, end - next_));
  cursor_.endEditBlock();
  pieceSize_ = composerNextPieceSize(end - next_, static_cast<double>(clock.nsecsElapsed()) / 1e6);
  next_ = end;
  if (next_ >= text_.size()) {
    cancel();
    return;
  }
  waitForFrame();
}

void ComposerPaste::finish() {
  if (!active_) return;
  stopWaiting();
  if (!cursor_.isNull() && next_ < text_.size()) {
    cursor_.joinPreviousEditBlock();
    cursor_.insertText(text_.mid(next_));
    cursor_.endEditBlock();
  }
  cancel();
}

void ComposerPaste::cancel() {
  stopWaiting();
  cursor_ = QTextCursor();
  text_.clear();
  next_ = 0;
  setActive(false);
}

void ComposerPaste::waitForFrame() {
  stopWaiting();
  QQuickWindow* window = field_ ? field_->window() : nullptr;
  if (window && window->isExposed()) {
    // The frame that draws this piece: the next piece waits for it. A
    // threaded render loop tells from its own thread, hence queued; a
    // frame told after the wait ended finds it over.
    frame_ = connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, wait = waits_] {
          if (wait != waits_) return;
          stopWaiting();
          putNextPiece();
        },
        Qt::QueuedConnection);
    fallback_.start(kFrameWaitMs);
  } else {
    fallback_.start(0);
  }
}

void ComposerPaste::stopWaiting() {
  ++waits_;
  fallback_.stop();
  if (frame_) disconnect(frame_);
  frame_ = {};
}

void ComposerPaste::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  emit activeChanged();
}

}  // namespace plimo
