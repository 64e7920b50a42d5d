#include "PlimoMac/Views/Bubbles/RichBody.h"

#include "PlimoMac/Services/Bubbles/BodyShape.h"
#include "PlimoMac/Shell/Components.h"
#include "PlimoMac/Shell/EmojiFont.h"
#include "PlimoMac/Views/Bubbles/PackEmojiText.h"
#include "PlimoModels/Stickers.h"
#include "PlimoModels/UnicodeText.h"

#include <QColor>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace plimo {

namespace richbody {

double points(double size) { return size * 72.0 / 96.0; }

bool fill(QTextDocument& document, const QString& text, const QString& reserve, double lineSpacing) {
  document.setUndoRedoEnabled(false);
  document.clear();
  QTextCursor cursor(&document);
  cursor.beginEditBlock();

  // The document holds only what a bubble shows of the text (its shown
  // form: bounded, with directional overrides dropped and accent stacks
  // capped), however long the text is. Only emoji runs carry a font of their
  // own; everything else takes the document's 14-point default.
  const auto shape = BodyShape::of(text.toStdString());
  const QString shown = QString::fromStdString(shape->shown());
  const QTextCharFormat plain;
  if (const auto& runs = shape->styledRuns()) {
    QTextCharFormat emoji;
    emoji.setFontPointSize(points(BodyShape::kEmojiPointSize));
    // The colour emoji font first: the text font may carry plain outlines
    // of some emoji, which would otherwise win.
    emoji.setFontFamilies(QStringList{QString::fromLatin1(kColorEmojiFamily)});
    QFont emojiFont = document.defaultFont();
    emojiFont.setFamilies(emoji.fontFamilies().toStringList());
    emojiFont.setPointSizeF(emoji.fontPointSize());
    int stickers = 0;
    for (const BodyShape::Run& run : *runs) {
      // Ranges past the end (a text repaired differently) are cut off.
      const qsizetype begin = std::min<qsizetype>(static_cast<qsizetype>(run.begin), shown.size());
      const QString piece = shown.mid(begin, static_cast<qsizetype>(run.length));
      if (!run.emoji || !shape->hasPackEmoji()) {
        cursor.insertText(piece, run.emoji ? emoji : plain);
        continue;
      }
      // Custom emoji get an empty place of their own for the sticker drawn
      // over it; the ones past the bound stay ordinary emoji.
      for (const std::string& character : graphemes(piece.toStdString())) {
        const QString characterText = QString::fromStdString(character);
        const auto stickerID = PackEmoji::stickerID(character);
        if (!stickerID || stickers >= packemoji::kMaxStickers) {
          cursor.insertText(characterText, emoji);
          continue;
        }
        ++stickers;
        const QString base = QString::fromStdString(PackEmoji::plain(character));
        cursor.insertText(characterText,
                          packemoji::placeFormat(QString::fromStdString(*stickerID), base, document.defaultFont(), emojiFont));
      }
    }
  } else {
    cursor.insertText(shown, plain);
  }

  // Each paragraph runs in its own direction, as its first strong letter
  // sets it (a text edit would give them all the first one's). The last
  // one's end is where the reserve goes.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat direction;
    direction.setLayoutDirection(block.text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    QTextCursor(block).mergeBlockFormat(direction);
  }
  const bool rightToLeft = document.lastBlock().blockFormat().layoutDirection() == Qt::RightToLeft;
  if (!reserve.isEmpty()) {
    QTextCharFormat hidden;
    hidden.setFontPointSize(points(kReserveSize));
    hidden.setForeground(QColor(Qt::transparent));
    // The time laid over the reserve draws its digits in the font of even
    // digits: so do the reserve's, or "00:00" would hold the room of a time
    // in the text font, too little or too much for the real one.
    QTextCharFormat hiddenTime = hidden;
    hiddenTime.setFontFamilies(QStringList{Components::timeFamily()});
    const auto isTime = [](QChar c) { return c.isDigit() || c == QLatin1Char(':'); };
    // A mark of the paragraph's own direction first: the reserve then keeps
    // to the paragraph's end. Without it, digits after a word of the other
    // direction join that word ("Plimo" ahead of a time in an Arabic line)
    // and the reserve lands between the words, under the time.
    cursor.insertText(QString(QChar(rightToLeft ? 0x200F : 0x200E)) + QStringLiteral("  "), hidden);
    for (qsizetype at = 0; at < reserve.size();) {
      const bool time = isTime(reserve[at]);
      qsizetype end = at;
      while (end < reserve.size() && isTime(reserve[end]) == time) ++end;
      cursor.insertText(reserve.mid(at, end - at), time ? hiddenTime : hidden);
      at = end;
    }
  }

  QTextBlockFormat spacing;
  spacing.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
  cursor.select(QTextCursor::Document);
  cursor.mergeBlockFormat(spacing);
  cursor.endEditBlock();
  return rightToLeft;
}

}  // namespace richbody

RichBodyDocument::RichBodyDocument(QObject* parent) : QObject(parent) {}

void RichBodyDocument::setDocument(QQuickTextDocument* document) {
  if (document_ == document) return;
  document_ = document;
  emit changed();
  refill();
}

void RichBodyDocument::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  emit changed();
  refill();
}

void RichBodyDocument::setReserve(const QString& reserve) {
  if (reserve_ == reserve) return;
  reserve_ = reserve;
  emit changed();
  refill();
}

void RichBodyDocument::setLineSpacing(double spacing) {
  if (lineSpacing_ == spacing) return;
  lineSpacing_ = spacing;
  emit changed();
  refill();
}

bool RichBodyDocument::hasPackEmoji() const { return BodyShape::of(text_.toStdString())->hasPackEmoji(); }

void RichBodyDocument::componentComplete() {
  complete_ = true;
  refill();
}

void RichBodyDocument::refill() {
  // Filled once when the item is complete, then on every change.
  if (!complete_ || !document_ || !document_->textDocument()) return;
  const bool rightToLeft = richbody::fill(*document_->textDocument(), text_, reserve_, lineSpacing_);
  if (rightToLeft != endsRightToLeft_) {
    endsRightToLeft_ = rightToLeft;
    emit changed();
  }
}

}  // namespace plimo
