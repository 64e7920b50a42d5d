#pragma once

// What a group chat shows of the group's calls, as plain functions of the
// call manager and the call board: the strip above the messages, the cards of
// past calls between the messages, and the timeline after the last message
// (the cards since then, the running or last ended call, the invitation
// lines). The QML of the chat only lays these out.

#include "PlimoMac/Services/Calls/GroupCallBoard.h"

#include <optional>
#include <string>
#include <vector>

namespace plimo {
class CallManager;
}

namespace plimo::GroupCallMarks {

// The strip above the messages: "Вы в звонке" while any group call of the
// user runs minimised, else a join offer while this group has a running call
// the user is not in with its screen open, else nothing.
enum class BarLayout { none, inCall, join };
BarLayout barLayout(const CallManager* calls, const std::optional<std::string>& groupID,
                    const GroupCallBoard& board);
const char* barLayoutName(BarLayout layout);
// Who is in a running call, under the join strip's clock: names when the
// board knows people, else the count.
std::string barPeopleLine(const LiveGroupCall& live);

// One call drawn as a bubble of whoever started it.
struct CallCard {
  enum class Kind { live, ended, missed };

  std::string key;  // the call id; stable across redraws
  std::optional<std::string> starterID;
  std::optional<std::string> starterName;
  bool video = false;
  Kind kind = Kind::ended;
  std::optional<double> duration;     // ended only
  std::optional<LiveGroupCall> live;  // live only

  friend bool operator==(const CallCard&, const CallCard&) = default;
};

// The cards of the group's past calls in (from, to]: the running call's record
// is the timeline's, never drawn here.
std::vector<CallCard> historyBetween(const GroupCallBoard& board, const std::string& groupID,
                                     const std::optional<Date>& from, const Date& to);

// What closes the message list: the cards after `after`, then the running
// call or the last ended call the history does not hold yet, then every
// invitation line.
struct Timeline {
  std::vector<CallCard> cards;
  std::vector<CallServiceLine> lines;

  friend bool operator==(const Timeline&, const Timeline&) = default;
};
Timeline timeline(const GroupCallBoard& board, const std::string& groupID, const std::optional<Date>& after);

// What one card says. `selfUserID` and `memberName` come from the call
// manager; without one no card is the user's own and every unnamed starter
// is "Участник".
struct CardText {
  bool own = false;
  std::string name;       // the starter's whole name, for the avatar
  std::string title;      // "Вы начали звонок", "Анна начал(а) видеозвонок"
  std::string subtitle;   // ended and missed; a live card draws its clock
  std::string symbol;     // "video", "phone", "video.slash", "phone.arrow.down.left"
  std::string peopleLine; // live: every person's first name, ", "-joined

  friend bool operator==(const CardText&, const CardText&) = default;
};
CardText cardText(const CallCard& card, const std::optional<std::string>& selfUserID,
                  const std::optional<std::string>& knownName);

// One invitation line in pieces: the lead in the secondary colour, then the
// invited ("вас" first, then "@name") with their separators.
struct Span {
  std::string text;
  bool item = false;  // semibold in the accent text colour

  friend bool operator==(const Span&, const Span&) = default;
};
std::vector<Span> serviceLineSpans(const CallServiceLine& line);

}  // namespace plimo::GroupCallMarks
