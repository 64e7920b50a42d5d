#pragma once

// The text of a message inside a bubble: our own classification (BodyShape)
// turned into a text document through character formats, never through
// markup, so whatever a peer writes ("<b>", "<img src=…>") is shown as the
// characters it is. Ordinary text is 14 points and emoji inside it 17.5.
// A caller can keep room free after the last line (for the time laid over
// it): the reserve is appended as two spaces and the reserve text at 11.5
// points in a clear colour, so it takes space but shows nothing.
//
// Custom pack emoji keep their characters in the document but are drawn as
// empty places of an emoji's width; RichBody.qml lays their stickers over
// those places (PackEmojiOverlay).

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickTextDocument>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

namespace plimo {

namespace richbody {

inline constexpr double kTextSize = 14;
inline constexpr double kReserveSize = 11.5;

// Design sizes are logical pixels; fonts take points at 96 logical DPI.
double points(double size);

// Replaces the document's content with the shown form of `text` (what a
// bubble draws of it at once, see BodyShape) styled by its classification,
// then the invisible reserve when `reserve` is not empty, every block with
// `lineSpacing` points between its lines. The reserve keeps to the end of
// the last paragraph in either direction; answers whether that paragraph
// runs right to left (its end, and so the reserve, at the left).
bool fill(QTextDocument& document, const QString& text, const QString& reserve, double lineSpacing);

}  // namespace richbody

// Fills a TextEdit's document (RichBody.qml) and keeps it filled as the
// text, reserve and line spacing change.
class RichBodyDocument : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY changed)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  Q_PROPERTY(QString reserve READ reserve WRITE setReserve NOTIFY changed)
  Q_PROPERTY(double lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY changed)
  // The text holds custom pack emoji (drawn by the pack-emoji view when one
  // is given).
  Q_PROPERTY(bool hasPackEmoji READ hasPackEmoji NOTIFY changed)
  // The last paragraph runs right to left (its first strong letter is
  // Arabic, Hebrew, ...): its end, and so the reserve, is at the left.
  Q_PROPERTY(bool endsRightToLeft READ endsRightToLeft NOTIFY changed)

 public:
  explicit RichBodyDocument(QObject* parent = nullptr);

  QQuickTextDocument* document() const { return document_; }
  void setDocument(QQuickTextDocument* document);
  QString text() const { return text_; }
  void setText(const QString& text);
  QString reserve() const { return reserve_; }
  void setReserve(const QString& reserve);
  double lineSpacing() const { return lineSpacing_; }
  void setLineSpacing(double spacing);
  bool hasPackEmoji() const;
  bool endsRightToLeft() const { return endsRightToLeft_; }

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void changed();

 private:
  void refill();

  QPointer<QQuickTextDocument> document_;
  QString text_;
  QString reserve_;
  bool endsRightToLeft_ = false;
  double lineSpacing_ = 0;
  bool complete_ = false;
};

}  // namespace plimo
