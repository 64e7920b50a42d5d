/*
 * Turns a message's text into the values that sticker tiles, big-emoji lines and bubble-less
 * messages are drawn from, and tracks whether an item lies in the visible part of its window. The
 * StickerViews functions keep no state and read their text afresh on each call. ScreenPresence
 * hooks the window's frame signal when it enters a scene, measures again on each frame, and
 * signals only when the answer flips.
 */
#include "PlimoMac/Views/Stickers/StickerViews.h"

#include "PlimoMac/Services/Bubbles/BodyShape.h"
#include "PlimoModels/Stickers.h"
#include "PlimoModels/UnicodeText.h"

#include <QQuickWindow>
#include <QVariantMap>

namespace plimo {

double StickerViews::tileSide(bool isEmoji) { return StickerRef{"", std::nullopt, isEmoji}.side(); }

QString StickerViews::tileEmoji(const QString& text) {
  const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'));
  if (lineBreak <= 0) return {};  // no line break, or an empty first line
  return text.left(lineBreak);
}

QString StickerViews::tileLabel(const QString& text) { return QStringLiteral("Стикер ") + tileEmoji(text); }

QString StickerViews::tileTooltip(const QString& packID) {
  return packID.isEmpty() ? QString() : QStringLiteral("Открыть набор");
}

QVariantList StickerViews::bigEmojiItems(const QString& text) {
  QVariantList items;
  const std::string trimmedText = trimmed(text.toStdString(), TrimSet::whitespacesAndNewlines);
  // A custom emoji (an emoji and its hidden tag characters) is one character.
  for (const std::string& character : graphemes(trimmedText)) {
    const auto stickerID = PackEmoji::stickerID(character);
    // A plain character gets an empty stickerId, while its fallback is filled in all the same.
    items.append(QVariantMap{
        {QStringLiteral("text"), QString::fromStdString(character)},
        {QStringLiteral("stickerId"), stickerID ? QString::fromStdString(*stickerID) : QString()},
        {QStringLiteral("fallback"), QString::fromStdString(PackEmoji::plain(character))},
    });
  }
  return items;
}

QVariantMap StickerViews::postSticker(const QString& text) {
  const auto& sticker = BodyShape::of(text.toStdString())->sticker();
  if (!sticker) return {};
  return {
      {QStringLiteral("stickerId"), QString::fromStdString(sticker->stickerID)},
      {QStringLiteral("packId"), sticker->packID ? QString::fromStdString(*sticker->packID) : QString()},
      {QStringLiteral("isEmoji"), sticker->isEmoji},
  };
}

double StickerViews::standaloneOpacity(const QString& deliveryState) {
  return deliveryState == QStringLiteral("failed") ? 0.75 : 1.0;
}

ScreenPresence::ScreenPresence(QQuickItem* parent) : QQuickItem(parent) {}

void ScreenPresence::check() {
  bool seen = false;
  if (window() && isVisible() && width() > 0 && height() > 0) {
    // The item's rectangle in scene coordinates, cut to the window and then to each clipping
    // ancestor. An unclipped item 40 points high with its top at 590 in a 600-point window keeps
    // 10 and counts as seen.
    QRectF area = mapRectToScene(boundingRect()) & QRectF(QPointF(0, 0), QSizeF(window()->size()));
    for (QQuickItem* item = parentItem(); item && !area.isEmpty(); item = item->parentItem())
      if (item->clip()) area &= item->mapRectToScene(item->boundingRect());
    seen = !area.isEmpty();
  }
  // This runs on every frame, so an unchanged answer must not signal.
  if (seen == onScreen_) return;
  onScreen_ = seen;
  emit onScreenChanged();
}

void ScreenPresence::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemSceneChange) {
    // The old window's connection goes first, or its frames would keep calling check() after a
    // move. The window is null when the item leaves the scene, and then nothing is connected.
    disconnect(frameConnection_);
    if (value.window) frameConnection_ = connect(value.window, &QQuickWindow::afterAnimating, this, &ScreenPresence::check);
  }
  if (change == ItemSceneChange || change == ItemVisibleHasChanged) check();
}

}  // namespace plimo
