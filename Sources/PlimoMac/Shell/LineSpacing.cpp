#include "PlimoMac/Shell/LineSpacing.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace plimo {

void LineSpacing::setDocument(QQuickTextDocument* document) {
  if (document_ == document) return;
  document_ = document;
  QObject::disconnect(contents_);
  watched_ = document ? document->textDocument() : nullptr;
  // A new text replaces the blocks, and with them their format.
  if (watched_) contents_ = connect(watched_, &QTextDocument::contentsChanged, this, &LineSpacing::apply);
  emit changed();
  apply();
}

void LineSpacing::setSpacing(double spacing) {
  if (spacing_ == spacing) return;
  spacing_ = spacing;
  emit changed();
  apply();
}

void LineSpacing::apply() {
  if (!watched_) return;
  // Formatting the blocks changes the document's contents too: only blocks
  // that lack the spacing are touched, so the second round finds none.
  bool spaced = true;
  for (QTextBlock block = watched_->begin(); block.isValid() && spaced; block = block.next())
    spaced = block.blockFormat().lineHeightType() == QTextBlockFormat::LineDistanceHeight &&
             block.blockFormat().lineHeight() == spacing_;
  if (spaced) return;
  QTextBlockFormat format;
  format.setLineHeight(spacing_, QTextBlockFormat::LineDistanceHeight);
  QTextCursor cursor(watched_);
  cursor.select(QTextCursor::Document);
  cursor.mergeBlockFormat(format);
}

}  // namespace plimo
