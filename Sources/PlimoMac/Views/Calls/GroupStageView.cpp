/*
 * Feeds QML the group call's stage from the overlay's call manager, and passes taps back to that
 * manager. Each read computes its answer afresh from the manager's tiles through the GroupStage
 * rules; only the two keyed row models are stored here. The overlay's changed signal runs update,
 * which refills those models and then emits changed, so the properties are read again. Without an
 * overlay or a manager the lists and maps come out empty and the commands do nothing.
 */
#include "PlimoMac/Views/Calls/GroupStageView.h"

#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Calls/CallOverlayView.h"
#include "PlimoMac/Views/Calls/CallPalette.h"
#include "PlimoMac/Views/Calls/GroupStage.h"

namespace plimo {

namespace {

QString stageText(const std::string& value) { return QString::fromStdString(value); }

QVariant suffixColour(GroupStage::SuffixColour colour) {
  switch (colour) {
    case GroupStage::SuffixColour::accentText: return CallPalette::accentText();
    case GroupStage::SuffixColour::warning: return CallPalette::warning();
    case GroupStage::SuffixColour::secondary: return CallPalette::secondary();
    case GroupStage::SuffixColour::none: break;
  }
  // Reached for none, which chip pairs with an empty suffix.
  return QColor(Qt::white);
}

}  // namespace

GroupStageView::GroupStageView(QObject* parent)
    : QObject(parent), gridTiles_(kTileRoles), stripTiles_(kTileRoles) {}

QObject* GroupStageView::overlayObject() const { return overlay_; }

void GroupStageView::setOverlayObject(QObject* overlay) {
  // An object of another type casts to null and so clears the overlay. The old connection is
  // dropped before the new one is made, otherwise the previous overlay would go on triggering
  // update.
  auto* typed = qobject_cast<CallOverlayView*>(overlay);
  if (overlay_ == typed) return;
  disconnect(connection_);
  overlay_ = typed;
  if (overlay_) connection_ = connect(overlay_, &CallOverlayView::changed, this, &GroupStageView::update);
  emit overlayChanged();
  update();
}

void GroupStageView::update() {
  // The grid shows everybody only while the stage is not the speaker's.
  gridTiles_.setRows(speakerMode() ? QList<QVariantMap>() : keyedTileRows(tiles()));
  // others() is empty outside the speaker stage, so at most one of the two models holds rows at a
  // time.
  stripTiles_.setRows(keyedTileRows(others()));
  // Emitted last, so that handlers reading the models find the rows already refilled.
  emit changed();
}

bool GroupStageView::connecting() const {
  const CallManager* calls = overlay_ ? overlay_->calls() : nullptr;
  // A missing manager counts as connecting, and so does each phase other than active.
  return !calls || calls->phase().kind != CallManager::Phase::Case::active;
}

QString GroupStageView::joinedText() const {
  const CallManager* calls = overlay_ ? overlay_->calls() : nullptr;
  return calls ? stageText(GroupStage::joinedText(calls->tiles())) : QString();
}

bool GroupStageView::showInvite() const {
  const CallManager* calls = overlay_ ? overlay_->calls() : nullptr;
  return calls && calls->showInvite();
}

// The focusTile test makes a true result promise an enlarged tile, which lets focus() and others()
// dereference theirs unchecked. They must go on passing the same tiles, pin and last speaker for
// that to hold.
bool GroupStageView::speakerMode() const {
  const CallManager* calls = overlay_ ? overlay_->calls() : nullptr;
  return calls && GroupStage::speakerMode(calls->tiles(), calls->pinnedUserID(), calls->forceGrid()) &&
         GroupStage::focusTile(calls->tiles(), calls->pinnedUserID(), calls->lastSpeakerID());
}

QVariantMap GroupStageView::tileMap(const CallTile& tile) const {
  // Needs an overlay with a manager, which the callers check first. The state may be null; the
  // user's own title then falls back to the tile's name.
  const CallManager* calls = overlay_->calls();
  const auto* state = overlay_->state();
  const auto grid = GroupStage::chip(tile, calls->isVideo(), false);
  // The chip is built twice because the compact form leaves out the missing camera: in a video
  // call a joined person without video gets a suffix in the grid and none in the strip.
  const auto strip = GroupStage::chip(tile, calls->isVideo(), true);
  return {{QStringLiteral("id"), stageText(tile.id)},
          {QStringLiteral("userId"), stageText(tile.userID)},
          {QStringLiteral("title"), tile.isSelf && state ? stageText(state->session()->selfDisplayName()) : stageText(tile.name)},
          {QStringLiteral("avatarKey"), tile.isSelf ? QStringLiteral("me") : stageText("peer:" + tile.userID)},
          {QStringLiteral("hasVideo"), tile.video != nullptr},
          {QStringLiteral("video"), QVariant::fromValue<QObject*>(tile.video.get())},
          {QStringLiteral("isSelf"), tile.isSelf},
          {QStringLiteral("speaking"), tile.speaking},
          {QStringLiteral("joined"), !tile.invite.has_value()},
          {QStringLiteral("chipName"), stageText(grid.name)},
          {QStringLiteral("chipMuted"), grid.muted},
          {QStringLiteral("suffix"), stageText(grid.suffix)},
          {QStringLiteral("suffixColour"), suffixColour(grid.colour)},
          {QStringLiteral("stripSuffix"), stageText(strip.suffix)},
          {QStringLiteral("stripSuffixColour"), suffixColour(strip.colour)},
          {QStringLiteral("tooltip"), stageText(GroupStage::tooltip(tile))}};
}

QVariantList GroupStageView::tiles() const {
  QVariantList list;
  const CallManager* calls = overlay_ ? overlay_->calls() : nullptr;
  if (!calls) return list;
  for (const CallTile& tile : calls->tiles()) list.push_back(tileMap(tile));
  return list;
}

QVariantMap GroupStageView::focus() const {
  const CallManager* calls = overlay_ ? overlay_->calls() : nullptr;
  if (!calls || !speakerMode()) return {};
  const auto tile = GroupStage::focusTile(calls->tiles(), calls->pinnedUserID(), calls->lastSpeakerID());
  QVariantMap map = tileMap(*tile);
  const auto plate = GroupStage::plate(*tile);
  map.insert(QStringLiteral("plateSpeaking"), plate.speaking);
  map.insert(QStringLiteral("plateMuted"), plate.muted);
  map.insert(QStringLiteral("plateText"), stageText(plate.text));
  return map;
}

QVariantList GroupStageView::others() const {
  QVariantList list;
  const CallManager* calls = overlay_ ? overlay_->calls() : nullptr;
  if (!calls || !speakerMode()) return list;
  const auto focused = GroupStage::focusTile(calls->tiles(), calls->pinnedUserID(), calls->lastSpeakerID());
  // Compared by tile id, not user id, so exactly the focused tile drops out: 8 tiles leave 7 for
  // the strip.
  for (const CallTile& tile : calls->tiles())
    if (tile.id != focused->id) list.push_back(tileMap(tile));
  return list;
}

QVariantMap GroupStageView::grid(int count, double width, double height) const {
  const auto g = GroupStage::grid(count, width, height);
  return {{QStringLiteral("columns"), g.columns},
          {QStringLiteral("rows"), g.rows},
          {QStringLiteral("empty"), g.empty},
          {QStringLiteral("cellWidth"), g.cellWidth},
          {QStringLiteral("cellHeight"), g.cellHeight}};
}

void GroupStageView::tapTile(const QString& userID) {
  CallManager* calls = overlay_ ? overlay_->calls() : nullptr;
  if (!calls) return;
  const std::string id = userID.toStdString();
  for (const CallTile& tile : calls->tiles()) {
    if (tile.userID != id) continue;
    switch (GroupStage::tap(tile)) {
      case GroupStage::Tap::pin: calls->pin(id); break;
      case GroupStage::Tap::ringAgain: calls->invite({id}); break;
      case GroupStage::Tap::nothing: break;
    }
    // One tap acts on the first matching tile only. Leaving here also means the loop does not go
    // on over tiles that the pin or invite may have changed.
    return;
  }
}

void GroupStageView::showGrid() {
  CallManager* calls = overlay_ ? overlay_->calls() : nullptr;
  if (!calls) return;
  // Both steps are needed. A pin beats forceGrid in GroupStage::speakerMode, so it has to go;
  // without the flag, 7 or more tiles would bring the speaker stage straight back. The id is
  // copied out first, so the call does not depend on the manager's own field while that changes.
  if (const auto pinned = calls->pinnedUserID()) calls->pin(*pinned);  // the same id again unpins
  calls->setForceGrid(true);
}

void GroupStageView::openInvite() {
  if (CallManager* calls = overlay_ ? overlay_->calls() : nullptr) calls->setShowInvite(true);
}

}  // namespace plimo
