/*
 * Turns the call manager's tiles into layout and wording, keeping no state between calls.
 * speakerMode picks the layout: when it holds, focusTile finds the enlarged tile and plate words
 * it, otherwise grid sizes the cells. An empty invite marks someone who has joined, and the focus,
 * chip, tooltip and tap rules all branch on it.
 */
#include "PlimoMac/Views/Calls/GroupStage.h"

#include "PlimoMac/Services/Calls/CallText.h"
#include "PlimoMac/Views/Calls/CallViewRules.h"

#include <algorithm>

namespace plimo::GroupStage {

namespace {

bool joined(const CallTile& tile) { return !tile.invite.has_value(); }

}  // namespace

bool speakerMode(const std::vector<CallTile>& tiles, const std::optional<std::string>& pinnedUserID,
                 bool forceGrid) {
  // A pinned id with no tile falls through to the count below. forceGrid is read only there, so it
  // cannot override a pin that has a tile.
  if (pinnedUserID &&
      std::any_of(tiles.begin(), tiles.end(), [&](const CallTile& t) { return t.userID == *pinnedUserID; }))
    return true;
  return tiles.size() >= 7 && !forceGrid;
}

std::optional<CallTile> focusTile(const std::vector<CallTile>& tiles, const std::optional<std::string>& pinnedUserID,
                                  const std::optional<std::string>& lastSpeakerID) {
  if (tiles.empty()) return std::nullopt;
  if (pinnedUserID)
    for (const CallTile& t : tiles)
      if (t.userID == *pinnedUserID) return t;
  // Pointers into tiles, valid for this call only. The user's own tile and people who have not
  // joined are left out, so only a pin or the front() fallback can enlarge them.
  std::vector<const CallTile*> candidates;
  for (const CallTile& t : tiles)
    if (!t.isSelf && joined(t)) candidates.push_back(&t);
  if (candidates.empty()) return tiles.front();
  if (lastSpeakerID)
    for (const CallTile* t : candidates)
      if (t->userID == *lastSpeakerID) return *t;
  for (const CallTile* t : candidates)
    if (t->video) return *t;
  return *candidates.front();
}

Grid grid(int tiles, double width, double height) {
  const int n = std::max(tiles, 0);
  Grid g;
  g.columns = n <= 1 ? 1 : n <= 4 ? 2 : n <= 9 ? 3 : 4;
  const int counted = std::max(n, 1);
  // Rounds up: 5 tiles in 3 columns give (5 + 2) / 3 = 2 rows and 1 empty cell. Zero tiles give
  // one row holding one empty cell.
  g.rows = (counted + g.columns - 1) / g.columns;
  g.empty = g.columns * g.rows - n;
  g.cellWidth = std::max(0.0, (width - (g.columns - 1) * 8.0) / g.columns);
  g.cellHeight = std::max(0.0, (height - (g.rows - 1) * 8.0) / g.rows);
  return g;
}

Chip chip(const CallTile& tile, bool videoCall, bool small) {
  Chip c;
  c.name = tile.isSelf ? "Вы" : CallText::firstName(tile.name);
  c.muted = tile.micMuted && joined(tile);
  // The invite state is tested before the camera, so someone still being rung is not also marked
  // as having none.
  if (tile.invite == CallInviteState::ringing) {
    c.suffix = " · звоним…";
    c.colour = SuffixColour::accentText;
  } else if (tile.invite == CallInviteState::noAnswer) {
    c.suffix = " · не отвечает";
    c.colour = SuffixColour::warning;
  } else if (videoCall && !tile.video && !small) {
    c.suffix = " · без камеры";
    c.colour = SuffixColour::secondary;
  }
  return c;
}

Plate plate(const CallTile& tile) {
  Plate p;
  // Speech wins over the muted mark, which stays false on this path.
  if (tile.speaking) {
    p.speaking = true;
    p.text = tile.isSelf ? "Вы говорите" : CallText::firstName(tile.name) + " говорит";
    return p;
  }
  p.muted = tile.micMuted;
  p.text = tile.isSelf ? "Вы" : tile.name;
  return p;
}

std::string tooltip(const CallTile& tile) {
  if (tile.invite == CallInviteState::ringing) return "Звоним…";
  if (tile.invite == CallInviteState::noAnswer) return "Позвонить ещё раз";
  return tile.isSelf ? "" : "Крупно";
}

Tap tap(const CallTile& tile) {
  if (!tile.invite) return Tap::pin;
  return *tile.invite == CallInviteState::noAnswer ? Tap::ringAgain : Tap::nothing;
}

std::string joinedText(const std::vector<CallTile>& tiles) {
  return "· " + std::to_string(CallViewRules::joinedCount(tiles)) + " в звонке";
}

}  // namespace plimo::GroupStage
