#include "PlimoMac/Views/Bubbles/PackEmojiText.h"

#include "PlimoMac/Shell/EmojiFont.h"
#include "PlimoMac/Views/Bubbles/RichBody.h"
#include "PlimoModels/Stickers.h"
#include "PlimoModels/UnicodeText.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QFontMetricsF>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>

namespace plimo {

namespace packemoji {

namespace {

// Where a place keeps what it stands for.
constexpr int kStickerProperty = QTextFormat::UserProperty + 1;
constexpr int kBaseProperty = QTextFormat::UserProperty + 2;

}  // namespace

QTextCharFormat placeFormat(const QString& stickerID, const QString& base, const QFont& textFont,
                            const QFont& emojiFont) {
  // Without font merging the text font draws the emoji as its own glyph or
  // as its blank box, both single-colour and so hidden by the clear colour;
  // a colour emoji font would ignore the colour. Letter spacing then widens
  // (or narrows) that glyph to the emoji's width.
  QFont place = textFont;
  place.setPointSizeF(emojiFont.pointSizeF());
  place.setStyleStrategy(QFont::NoFontMerging);
  const double placeWidth = QFontMetricsF(place).horizontalAdvance(base);
  const double emojiWidth = QFontMetricsF(emojiFont).horizontalAdvance(base);

  QTextCharFormat format;
  format.setFontFamilies(QStringList{place.family()});
  format.setFontPointSize(place.pointSizeF());
  format.setFontStyleStrategy(QFont::NoFontMerging);
  format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
  format.setFontLetterSpacing(emojiWidth - placeWidth);
  format.setForeground(QColor(Qt::transparent));
  format.setProperty(kStickerProperty, stickerID);
  format.setProperty(kBaseProperty, base);
  return format;
}

std::vector<Place> places(QTextDocument& document, double side) {
  std::vector<Place> found;
  QAbstractTextDocumentLayout* layout = document.documentLayout();
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QTextLayout* lines = block.layout();
    if (!lines) continue;
    const QPointF origin = layout->blockBoundingRect(block).topLeft();
    // The marked runs of the block, from its own formats or laid over it,
    // in block positions and in order.
    struct Run {
      int start;
      int length;
      QTextCharFormat format;
    };
    std::vector<Run> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (fragment.charFormat().hasProperty(kStickerProperty))
        runs.push_back({fragment.position() - block.position(), fragment.length(), fragment.charFormat()});
    }
    for (const QTextLayout::FormatRange& range : lines->formats())
      if (range.format.hasProperty(kStickerProperty)) runs.push_back({range.start, range.length, range.format});
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.start < b.start; });

    const QString blockText = block.text();
    for (const Run& run : runs) {
      // One run can hold several equal places side by side, each one
      // character, as they were marked: a custom emoji is one place however
      // many tag terminators its base holds.
      int from = run.start;
      for (const std::string& character : graphemes(blockText.mid(run.start, run.length).toStdString())) {
        const int to = from + int(QString::fromStdString(character).size());
        const QTextLine line = lines->lineForTextPosition(from);
        if (line.isValid()) {
          const double x = (line.cursorToX(from) + line.cursorToX(to)) / 2;
          const double y = line.y() + line.height() / 2;
          found.push_back({run.format.stringProperty(kStickerProperty), run.format.stringProperty(kBaseProperty),
                           QRectF(origin.x() + x - side / 2, origin.y() + y - side / 2, side, side)});
        }
        from = to;
      }
    }
  }
  return found;
}

}  // namespace packemoji

// Lays the places over the blocks that hold custom emoji. Each block's state
// is the number of places in the text up to its end, so the bound counts
// across blocks; a block whose count changes makes the highlighter go on to
// the next one.
class PackEmojiStyler::Highlighter : public QSyntaxHighlighter {
 public:
  Highlighter(QTextDocument* document, double emojiPixelSize)
      : QSyntaxHighlighter(document), emojiPixelSize_(emojiPixelSize) {}

 protected:
  void highlightBlock(const QString& text) override {
    int placed = std::max(0, previousBlockState());
    const std::string utf8 = text.toStdString();
    if (PackEmoji::has(utf8)) {
      const QFont textFont = document()->defaultFont();
      QFont emojiFont = textFont;
      emojiFont.setFamilies(QStringList{QString::fromLatin1(kColorEmojiFamily)});
      emojiFont.setPointSizeF(richbody::points(emojiPixelSize_));
      int at = 0;
      for (const std::string& character : graphemes(utf8)) {
        const QString characterText = QString::fromStdString(character);
        if (const auto id = PackEmoji::stickerID(character); id && placed < packemoji::kMaxStickers) {
          ++placed;
          setFormat(at, int(characterText.size()),
                    packemoji::placeFormat(QString::fromStdString(*id),
                                           QString::fromStdString(PackEmoji::plain(character)), textFont, emojiFont));
        }
        at += int(characterText.size());
      }
    }
    setCurrentBlockState(placed);
  }

 private:
  double emojiPixelSize_;
};

PackEmojiStyler::PackEmojiStyler(QObject* parent) : QObject(parent) {}

PackEmojiStyler::~PackEmojiStyler() { delete highlighter_; }

void PackEmojiStyler::setDocument(QQuickTextDocument* document) {
  if (document_ == document) return;
  document_ = document;
  attach(document ? document->textDocument() : nullptr);
  emit documentChanged();
}

void PackEmojiStyler::setEmojiPixelSize(double size) {
  if (emojiPixelSize_ == size) return;
  emojiPixelSize_ = size;
  attach(highlighter_ ? highlighter_->document() : nullptr);
  emit documentChanged();
}

void PackEmojiStyler::attach(QTextDocument* document) {
  // The highlighter belongs to its document; a new one replaces it.
  delete highlighter_;
  if (document) highlighter_ = new Highlighter(document, emojiPixelSize_);
}

PackEmojiOverlay::PackEmojiOverlay(QObject* parent) : QAbstractListModel(parent) {}

void PackEmojiOverlay::setDocument(QQuickTextDocument* document) {
  if (document_ == document) return;
  document_ = document;
  watch(document ? document->textDocument() : nullptr);
  emit documentChanged();
  schedule();
}

void PackEmojiOverlay::watch(QTextDocument* document) {
  for (const auto& connection : connections_) disconnect(connection);
  connections_.clear();
  if (!document) return;
  connections_.push_back(connect(document, &QTextDocument::contentsChanged, this, &PackEmojiOverlay::schedule));
  connections_.push_back(
      connect(document->documentLayout(), &QAbstractTextDocumentLayout::update, this, &PackEmojiOverlay::schedule));
  connections_.push_back(connect(document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                                 this, &PackEmojiOverlay::schedule));
}

void PackEmojiOverlay::schedule() {
  // Layout signals arrive in the middle of a layout: measure after it.
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    refresh();
  });
}

void PackEmojiOverlay::refresh() {
  QTextDocument* document = document_ ? document_->textDocument() : nullptr;
  if (!document) {
    apply({});
    return;
  }
  refreshFrom(*document);
}

void PackEmojiOverlay::refreshFrom(QTextDocument& document) { apply(packemoji::places(document)); }

void PackEmojiOverlay::apply(std::vector<packemoji::Place> next) {
  const int before = count();
  const int after = int(next.size());
  const int kept = std::min(before, after);
  if (after < before) {
    beginRemoveRows({}, after, before - 1);
    places_.resize(after);
    endRemoveRows();
  }
  for (int row = 0; row < kept; ++row) {
    if (places_[row] == next[row]) continue;
    places_[row] = next[row];
    emit dataChanged(index(row), index(row));
  }
  if (after > before) {
    beginInsertRows({}, before, after - 1);
    places_.insert(places_.end(), next.begin() + before, next.end());
    endInsertRows();
  }
  if (after != before) emit countChanged();
}

int PackEmojiOverlay::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant PackEmojiOverlay::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const packemoji::Place& place = places_[index.row()];
  switch (role) {
    case StickerIdRole: return place.stickerID;
    case FallbackRole: return place.base;
    case PlaceXRole: return place.square.x();
    case PlaceYRole: return place.square.y();
    case SideRole: return place.square.width();
    default: return {};
  }
}

QHash<int, QByteArray> PackEmojiOverlay::roleNames() const {
  return {{StickerIdRole, "stickerId"}, {FallbackRole, "fallback"}, {PlaceXRole, "placeX"}, {PlaceYRole, "placeY"}, {SideRole, "side"}};
}

}  // namespace plimo
