#pragma once

// What the sticker views show, decided here so tests reach it without QML:
// the sticker tile of a sticker message (its side, fallback emoji, tooltip and
// accessibility label), the items of a big-emoji line, and the look of a
// message drawn without a bubble. Stateless; one instance per QML engine.

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class StickerViews : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;

  // Side in points: 96 for a sticker of an emoji pack, 168 otherwise.
  Q_INVOKABLE static double tileSide(bool isEmoji);
  // The first line of a sticker message when the text has a line break and
  // that line is not empty; otherwise empty.
  Q_INVOKABLE static QString tileEmoji(const QString& text);
  // "Стикер " followed by the tile's emoji.
  Q_INVOKABLE static QString tileLabel(const QString& text);
  // "Открыть набор" when the sticker names its pack; otherwise empty.
  Q_INVOKABLE static QString tileTooltip(const QString& packID);

  // One item per character of the trimmed text: {"text": the character,
  // "stickerId": the custom emoji's sticker id or "", "fallback": its
  // visible emoji}.
  Q_INVOKABLE static QVariantList bigEmojiItems(const QString& text);
  // The side of a custom emoji drawn in a big-emoji line of `size` points.
  Q_INVOKABLE static double bigEmojiStickerSide(double size) { return 1.15 * size; }

  // The sticker a post's or comment's whole text links to, as {"stickerId",
  // "packId" ("" when none), "isEmoji"}; an empty map for any other text.
  Q_INVOKABLE static QVariantMap postSticker(const QString& text);

  // A bubble-less message is drawn at 75 % while its delivery failed.
  Q_INVOKABLE static double standaloneOpacity(const QString& deliveryState);
};

// Whether an item can be seen: inside its window and inside every clipping
// item around it (a list's viewport, say). Kept up to date as frames are
// drawn, so a sticker in a long chat knows when it scrolls out of view.
class ScreenPresence : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool onScreen READ onScreen NOTIFY onScreenChanged)
 public:
  explicit ScreenPresence(QQuickItem* parent = nullptr);

  bool onScreen() const { return onScreen_; }
  // Measures again now (also done after every frame of the window).
  Q_INVOKABLE void check();

 signals:
  void onScreenChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  QMetaObject::Connection frameConnection_;
  bool onScreen_ = false;
};

}  // namespace plimo
