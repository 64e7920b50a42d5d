/*
 * Decides what the call views show from the values passed in, keeping no state of its own. The
 * overlay asks for a route first and then for the texts, control looks, grid and mini card that go
 * with it, and turns the results into Qt types itself. Two functions for the chat list's marks
 * take the call manager and accept null for it.
 */
#include "PlimoMac/Views/Calls/CallViewRules.h"

#include "PlimoMac/Services/Calls/CallText.h"
#include "PlimoMac/Views/Calls/CallPalette.h"

#include <algorithm>
#include <cmath>

namespace plimo::CallViewRules {

using Case = CallManager::Phase::Case;

// `minimized` counts only for a group call that is going out, connecting or running. A minimised
// one-to-one call in the active phase still gives Route::active, while a group call in the same
// state gives Route::groupMini.
Route route(const CallManager::Phase& phase, bool isGroup, bool minimized) {
  switch (phase.kind) {
    case Case::idle: return Route::none;
    case Case::incoming: return isGroup ? Route::groupRing : Route::incoming;
    case Case::ended: return isGroup ? Route::groupEnded : Route::ended;
    case Case::active:
      if (!isGroup) return Route::active;
      break;
    case Case::outgoing:
    case Case::connecting:
      if (!isGroup) return Route::waiting;
      break;
  }
  // Reached by the `break`s above, that is, by group calls alone: they use one screen from calling
  // out until the end, without a separate waiting route.
  return minimized ? Route::groupMini : Route::groupScreen;
}

const char* routeName(Route route) {
  switch (route) {
    case Route::none: return "none";
    case Route::incoming: return "incoming";
    case Route::waiting: return "waiting";
    case Route::active: return "active";
    case Route::ended: return "ended";
    case Route::groupRing: return "groupRing";
    case Route::groupEnded: return "groupEnded";
    case Route::groupMini: return "groupMini";
    case Route::groupScreen: return "groupScreen";
  }
  // Met only by a value outside the enumeration, as every enumerator returns above.
  return "none";
}

std::string subtitle(const std::string& lead, bool isVideo) {
  return lead + (isVideo ? " видеозвонок" : " звонок");
}

std::string waitingText(Case phase) { return phase == Case::outgoing ? "Вызов…" : "Соединение…"; }

// Three tiles on a stage of 1000 by 600 take 2 columns and 2 rows, with cells of 495 by 295. The
// full cell width would need a height of 309.4, so the height is held to 295 and the width becomes
// 472.
Grid oneToOneGrid(int tiles, double width, double height) {
  constexpr double kGap = 10;
  Grid grid;
  grid.columns = tiles <= 1 ? 1 : tiles <= 4 ? 2 : 3;
  // Integer division rounded up: 5 tiles in 3 columns give (5 + 2) / 3 = 2 rows. The lower bound
  // of 1 covers zero tiles and keeps the division by rows below valid.
  grid.rows = std::max(1, (tiles + grid.columns - 1) / grid.columns);
  const double cellWidth = (width - (grid.columns - 1) * kGap) / grid.columns;
  const double cellHeight = (height - (grid.rows - 1) * kGap) / grid.rows;
  // On a stage smaller than its gaps the cells come out negative; the clamp turns that into tiles
  // of size zero.
  grid.tileHeight = std::max(0.0, std::min(cellWidth * 10 / 16, cellHeight));
  grid.tileWidth = std::max(0.0, std::min(cellWidth, grid.tileHeight * 16 / 10));
  return grid;
}

// The white fill marks the state to notice, which is opposite for the two devices: a microphone
// that is off, but a camera that is on.
ButtonLook microphoneButton(bool micOn) {
  if (micOn) return {"mic.fill", CallPalette::control(), Qt::white, "Микрофон", {}};
  return {"mic.slash.fill", Qt::white, Qt::black, "Выключен", {}};
}

ButtonLook cameraButton(bool cameraOn) {
  if (cameraOn) return {"video.fill", Qt::white, Qt::black, "Камера", {}};
  return {"video.slash.fill", CallPalette::control(), Qt::white, "Камера", {}};
}

ButtonLook endButton() { return {"phone.down.fill", CallPalette::decline(), Qt::white, "Завершить", {}}; }

// The tooltip names what a press will do, not the present state, so it reads "Выключить" while the
// device is on. The label stays the same in both states.
ButtonLook barMicrophoneButton(bool micOn) {
  if (micOn) return {"mic", CallPalette::button(), Qt::white, "Микрофон", "Выключить микрофон"};
  return {"mic.slash.fill", Qt::white, Qt::black, "Микрофон", "Включить микрофон"};
}

ButtonLook barCameraButton(bool cameraOn) {
  if (cameraOn) return {"video", CallPalette::primary(), Qt::black, "Камера", "Выключить камеру"};
  return {"video.slash", CallPalette::button(), Qt::white, "Камера", "Включить камеру"};
}

ButtonLook barLeaveButton() {
  return {"phone.down.fill", CallPalette::decline(), Qt::white, "Выйти", "Выйти из звонка"};
}

std::string invitationLine(const std::optional<RingInfo>& ring, bool isVideo) {
  return (ring ? ring->inviter : std::string("Вас")) + " зовёт вас в " + (isVideo ? "видеозвонок" : "звонок");
}

bool showsRingPeople(const std::optional<RingInfo>& ring) { return ring && ring->count > 0; }

// An invite of either kind, ringing or unanswered, keeps a tile out of the count; the user's own
// tile is counted.
int joinedCount(const std::vector<CallTile>& tiles) {
  return static_cast<int>(std::count_if(tiles.begin(), tiles.end(), [](const CallTile& t) { return !t.invite; }));
}

std::optional<CallTile> featuredTile(const std::vector<CallTile>& tiles,
                                     const std::optional<std::string>& lastSpeakerID) {
  // Pointers into the caller's vector, good only during this call; the chosen tile is copied on
  // return.
  std::vector<const CallTile*> joined;
  for (const CallTile& tile : tiles)
    if (!tile.invite) joined.push_back(&tile);
  const auto first = [&](auto&& wanted) -> const CallTile* {
    const auto it = std::find_if(joined.begin(), joined.end(), [&](const CallTile* t) { return wanted(*t); });
    return it == joined.end() ? nullptr : *it;
  };
  const CallTile* pick = nullptr;
  // The user may be picked here too, since the last speaker is matched by id alone. A speaker who
  // has left, or is only invited, is not among `joined`, and the choice passes to the next rule.
  if (lastSpeakerID) pick = first([&](const CallTile& t) { return t.userID == *lastSpeakerID; });
  if (!pick) pick = first([](const CallTile& t) { return !t.isSelf && t.video; });
  if (!pick) pick = first([](const CallTile& t) { return !t.isSelf; });
  if (!pick && !joined.empty()) pick = joined.front();
  if (!pick) return std::nullopt;
  return *pick;
}

// The user alone in the call gives "Вы · 1", as the number includes the user.
std::string miniCaption(const std::optional<CallTile>& featured, const std::string& title, int joined) {
  const std::string label = !featured ? title : featured->isSelf ? "Вы" : CallText::firstName(featured->name);
  return label + " · " + std::to_string(joined);
}

double toastBottom(bool inGroupCall, bool minimized) { return inGroupCall && !minimized ? 138 : 84; }

double miniTrailing(bool inspectorVisible) { return inspectorVisible ? 341 : 20; }

std::string livePreview(std::int64_t count) { return "Идёт звонок · " + CallText::people(std::max<std::int64_t>(count, 1)); }

// Both the id and inGroupCall() have to agree, so a matching id alone does not count as being in
// the call.
bool inThisCall(const CallManager* calls, const LiveGroupCall& call) {
  return calls && calls->callID() == call.callID && calls->inGroupCall();
}

std::string pillLabel(const CallManager* calls, const LiveGroupCall& call) {
  return inThisCall(calls, call) ? "Вернуться" : "Войти";
}

}  // namespace plimo::CallViewRules
