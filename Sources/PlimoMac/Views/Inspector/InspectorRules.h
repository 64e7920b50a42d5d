#pragma once

// The rules of the chat inspector's pages as plain functions over values:
// which tabs show, the texts of member rows, join requests and reports, the
// status line of the chat card, which messages each content page lists and
// how sizes, durations and counts read. The page objects (InspectorPages.h)
// apply them to the application state; tests check them directly.

#include "PlimoMac/State/AppStateTypes.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoModels/Dates.h"
#include "PlimoTransport/GroupAdminAPI.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo::inspector {

// The tab strip: the same five pages for every sort of chat.
std::vector<InspectorMode> tabModes();

// ---- participants ----

// "владелец" for "owner", "админ" for "admin" (exact case); none otherwise.
std::optional<QString> roleLabel(const std::string& role);
// A presence event, true or false, wins over the server's flag.
bool memberOnline(std::optional<bool> presence, std::optional<bool> serverOnline);
// Whether the member is the signed-in user; never without an own id.
bool isOwnMember(const std::optional<std::string>& selfUserID, const std::string& memberID);
// "вы", the role label and (for others) the last-seen text, joined " · ".
QString memberSubtitle(bool isMe, const std::string& role, bool online, std::optional<Date> lastSeen);
// The member's name: the display name as given (also empty), else "Участник".
QString memberName(const GroupMemberDTO& member);
// "3 участника": the caption over the member list.
QString membersCaption(std::int64_t count);

// ---- chat info ----

struct StatusInputs {
  std::optional<std::string> handle{};
  bool typing = false;
  bool blocked = false;
  bool isGroup = false;
  bool isPublicGroup = false;
  std::optional<std::string> memberCountText{};  // group only, once members are loaded
  bool online = false;
  std::optional<Date> lastSeen{};
};
// "@handle · status": typing, blocked, the group's kind and size, else the
// last-seen text.
QString statusLine(const StatusInputs& in);

// ---- join requests ----

// "1 заявка на вступление", "3 заявки …", "5 заявок …".
QString joinBannerText(std::int64_t count);
// The display name, else "@" and the handle, else "Без имени".
QString joinRequestName(const JoinRequestDTO& request);

// ---- reports ----

// The title of a reason's wire name; the two older names read as their
// successors, anything else (also another letter case) stays as received.
QString reasonTitle(const std::string& wire);

// ---- media, files and music ----

struct MonthGroup {
  Date key;  // the first instant of the month in the app time zone
  std::vector<ChatMessage> pictures;  // newest first
};
// The chat's pictures by calendar month, the newest month first.
std::vector<MonthGroup> mediaMonths(const std::vector<ChatMessage>& messages);

// The name a file row shows: the file name, else the text, else "Файл";
// as names are drawn (shown::name: no directional controls, one line).
QString fileName(const ChatMessage& message);
// "1,5 МБ" from one mebibyte on, else whole kilobytes ("0 КБ"); a negative
// size reads as 0.
QString fileSizeText(std::int64_t bytes);
// The chat's file messages, newest first, whose name contains the query
// (spaces and tabs trimmed; letter case ignored).
std::vector<ChatMessage> filesMatching(const std::vector<ChatMessage>& messages, const std::string& query);

// The last eight voice messages and audio tracks, newest first.
std::vector<ChatMessage> recentAudio(const std::vector<ChatMessage>& messages);
// The text, else the file name, else "Аудио"; as names are drawn.
QString audioTitle(const ChatMessage& message);
// The duration text of a row: empty below one millisecond.
QString durationText(std::int64_t ms);
// "3 трека".
QString trackCountText(std::int64_t count);

}  // namespace plimo::inspector
