#pragma once

// The rules of the conversation pane that read the application state and
// decide a text or a choice: the status line under the chat's title, the
// live-call flag, where a call goes, the author named in
// the composer's reply bar and the record button's tooltip. The pane view
// logic (ChatThreadViewLogic) shows their answers.

#include "PlimoMac/Shell/Components.h"
#include "PlimoMac/State/AppState.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo::conversation {

struct StatusLine {
  std::string text;
  bool typing = false;  // drawn in the accent text colour
};

// The first rule that applies: typing; a group with a live call (member
// count or "группа", then " · идёт звонок"); any group (its status text or
// "группа"); blocked; an incoming request; an outgoing request; otherwise
// the peer's last-seen text.
StatusLine statusLine(const AppState& state, const ChatThread& thread);

// A group call runs in this group chat.
bool liveCall(const AppState& state, const ChatThread& thread);

// Where a call of this chat goes: a person (the id after "peer:") or a group
// (the id after "group:"); none for any other chat.
struct CallTarget {
  bool group = false;
  std::string id;
};
std::optional<CallTarget> callTarget(const ThreadID& thread);

// The call buttons work: not blocked, not an incoming or an outgoing request.
bool callsEnabled(const AppState& state, const ChatThread& thread);

// The name after "Ответ: " in the composer's reply bar: "Вы" for an own
// message, else the sender's display name, else the open chat's title, else
// empty.
std::string replyAuthor(const AppState& state, const ChatMessage& message);

// The longest text the composer sends, in characters, counted once the text
// is trimmed as sending trims it: the length messengers commonly allow, so
// that phones built around it show ours whole (this app shows any length,
// its start at once and the rest on request).
inline constexpr std::size_t kMaxMessageCharacters = 4096;

// The notice the composer shows over a draft that is too long to send; none
// for a draft that may be sent.
std::optional<std::string> draftLimitNotice(std::string_view draft);

// The record button's tooltip; the modifier is named as the platform names it.
QString recordButtonHelp(bool circleMode);

}  // namespace plimo::conversation
