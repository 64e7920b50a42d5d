#pragma once

// What the call screens decide, as plain functions of the call manager's
// state: which screen shows, the texts, the one-to-one tile grid, the looks of
// the round controls, the ring's lines, who the mini card features and the
// chat list's call marks. The QML of the screens only lays these out.

#include "PlimoMac/Services/Calls/CallManager.h"

#include <QColor>

#include <optional>
#include <string>
#include <vector>

namespace plimo::CallViewRules {

// Which screen the overlay shows.
enum class Route {
  none,         // idle
  incoming,     // a one-to-one call rings
  waiting,      // calling out or connecting one-to-one
  active,       // a running one-to-one call
  ended,        // the one-to-one ended notice
  groupRing,    // a group call rings
  groupEnded,   // the group ended notice
  groupMini,    // the running group call, minimised to its card
  groupScreen,  // the running group call, full window
};
Route route(const CallManager::Phase& phase, bool isGroup, bool minimized);
const char* routeName(Route route);

// "<lead> видеозвонок" or "<lead> звонок".
std::string subtitle(const std::string& lead, bool isVideo);
// "Вызов…" while calling out, "Соединение…" otherwise.
std::string waitingText(CallManager::Phase::Case phase);

// The one-to-one grid: tiles of 16:10 fitted into equal cells with 10-point
// gaps, 1, 2 or 3 columns by the number of tiles.
struct Grid {
  int columns = 1;
  int rows = 1;
  double tileWidth = 0;
  double tileHeight = 0;

  friend bool operator==(const Grid&, const Grid&) = default;
};
Grid oneToOneGrid(int tiles, double width, double height);

// A round control's look.
struct ButtonLook {
  std::string symbol;
  QColor fill;
  QColor foreground;
  std::string label;
  std::string tooltip;  // empty where the control has none

  friend bool operator==(const ButtonLook&, const ButtonLook&) = default;
};
// The one-to-one screens' controls.
ButtonLook microphoneButton(bool micOn);
ButtonLook cameraButton(bool cameraOn);
ButtonLook endButton();
// The group control bar's.
ButtonLook barMicrophoneButton(bool micOn);
ButtonLook barCameraButton(bool cameraOn);
ButtonLook barLeaveButton();

// The group ring: "<inviter> зовёт вас в звонок", with "Вас" before the
// ring's details have arrived.
std::string invitationLine(const std::optional<RingInfo>& ring, bool isVideo);
// The row of people already in the call shows only with a positive count.
bool showsRingPeople(const std::optional<RingInfo>& ring);

// People actually in the group call (invited people who have not joined are
// not counted).
int joinedCount(const std::vector<CallTile>& tiles);
// Who the mini card shows: the last speaker, else someone else with video,
// else someone else, else the user; none without anybody in the call.
std::optional<CallTile> featuredTile(const std::vector<CallTile>& tiles,
                                     const std::optional<std::string>& lastSpeakerID);
// "<first name or Вы or the title> · <joined>".
std::string miniCaption(const std::optional<CallTile>& featured, const std::string& title, int joined);

// How far above the window's bottom the call notice stands: above the
// control bar of a full group call screen, lower otherwise.
double toastBottom(bool inGroupCall, bool minimized);
// How far from the window's right edge the mini card sits: clear of the
// inspector column while it is open.
double miniTrailing(bool inspectorVisible);

// The chat list's running-call line: "Идёт звонок · 4 участника", counting
// at least one.
std::string livePreview(std::int64_t count);
// Whether the user is in this very group call.
bool inThisCall(const CallManager* calls, const LiveGroupCall& call);
// The chat list's pill: "Вернуться" inside this call, else "Войти".
std::string pillLabel(const CallManager* calls, const LiveGroupCall& call);

}  // namespace plimo::CallViewRules
