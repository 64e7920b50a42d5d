#pragma once

// Custom pack emoji inside message text. The document keeps every character
// of the text (a copied selection still carries the custom emoji), but a
// custom emoji's visible base emoji is drawn with a font that has no colour
// glyph for it and in a clear colour, so it leaves an empty place exactly as
// wide as the emoji would be; its tag characters take no room. An overlay
// then puts the sticker over each such place.
//
// How many custom emoji one text draws as stickers is bounded: past
// kMaxStickers the rest are drawn as their ordinary emoji, so a peer cannot
// make a row create thousands of animated views.

#include <QAbstractListModel>
#include <QFont>
#include <QPointer>
#include <QQuickTextDocument>
#include <QRectF>
#include <QString>
#include <QTextCharFormat>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QTextDocument;

namespace plimo {

namespace packemoji {

inline constexpr int kMaxStickers = 64;
// Stickers over message text are 19-point squares over 17.5-point places.
inline constexpr double kSide = 19;

// The character format of one custom emoji's place in a document whose
// default font is `textFont`; `emojiFont` is the font ordinary emoji of the
// same size are drawn in, whose width the place takes.
QTextCharFormat placeFormat(const QString& stickerID, const QString& base, const QFont& textFont,
                            const QFont& emojiFont);

struct Place {
  QString stickerID;
  QString base;  // the visible emoji, drawn when the sticker cannot be had
  QRectF square;
  friend bool operator==(const Place&, const Place&) = default;
};

// The sticker squares of a laid-out document, in document order: each
// `side` wide, centred on its place's middle across and on its line's
// middle down, in document coordinates. A place is either part of the
// document's own formats (a message) or laid over it by PackEmojiStyler (a
// composer).
std::vector<Place> places(QTextDocument& document, double side = kSide);

}  // namespace packemoji

// Draws the custom emoji of an editable text (the composer's) as empty
// places without changing its document: the places are formats of the
// layout only, so what is typed, undone, copied and sent stays the plain
// text. A block without a custom emoji is left as it is; past kMaxStickers
// in one text the rest stay ordinary emoji. The places are as wide as the
// emoji drawn at `emojiPixelSize`, which a composer keeps at 1.25 times
// its text so the sticker over it has room.
class PackEmojiStyler : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
  Q_PROPERTY(double emojiPixelSize READ emojiPixelSize WRITE setEmojiPixelSize NOTIFY documentChanged)

 public:
  explicit PackEmojiStyler(QObject* parent = nullptr);
  ~PackEmojiStyler() override;

  QQuickTextDocument* document() const { return document_; }
  void setDocument(QQuickTextDocument* document);
  double emojiPixelSize() const { return emojiPixelSize_; }
  void setEmojiPixelSize(double size);

  // The same for a document without a TextEdit (tests).
  void attach(QTextDocument* document);

 signals:
  void documentChanged();

 private:
  class Highlighter;

  QPointer<QQuickTextDocument> document_;
  double emojiPixelSize_ = 17.5;
  // Owned by its document, which may go first.
  QPointer<Highlighter> highlighter_;
};

// The stickers over a RichBody's text: one row per custom emoji place of the
// TextEdit's document, in document order. Rows are kept as the text or its
// layout change: a row that shows the same place again is only moved, and
// only rows past the new count are removed, so sticker views (and their
// loaded art) are reused.
class PackEmojiOverlay : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { StickerIdRole = Qt::UserRole + 1, FallbackRole, PlaceXRole, PlaceYRole, SideRole };

  explicit PackEmojiOverlay(QObject* parent = nullptr);

  QQuickTextDocument* document() const { return document_; }
  void setDocument(QQuickTextDocument* document);
  int count() const { return int(places_.size()); }

  // Measures the places again now (also done, posted, after every change of
  // the document or its layout).
  Q_INVOKABLE void refresh();
  // The same for a document without a TextEdit (tests).
  void refreshFrom(QTextDocument& document);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void documentChanged();
  void countChanged();

 private:
  void watch(QTextDocument* document);
  void schedule();
  void apply(std::vector<packemoji::Place> next);

  QPointer<QQuickTextDocument> document_;
  std::vector<QMetaObject::Connection> connections_;
  std::vector<packemoji::Place> places_;
  bool scheduled_ = false;
};

}  // namespace plimo
