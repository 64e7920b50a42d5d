/*
 * Works out what a group's chat shows of its calls: which strip sits above the messages, which
 * call cards stand among and after them, and what the cards and invitation lines say. Nothing is
 * stored here; the functions look a group up by id in the board's maps and return fresh values.
 * The history is split between historyBetween, for the gaps between messages, and timeline, for
 * what follows the last one, and both skip the record of a running call so that it appears once,
 * as the live card. cardText then words the cards, and serviceLineSpans the invitation lines.
 */
#include "PlimoMac/Views/Calls/GroupCallMarks.h"

#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Services/Calls/CallText.h"

#include <algorithm>

namespace plimo::GroupCallMarks {

namespace {

// Null when the key is absent, so callers can tell a missing group from an empty one. The pointer
// leads into the map itself and must not be kept past a change to the board.
template <class Map>
const typename Map::mapped_type* entry(const Map& map, const std::string& key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

// A record gives only the starter's id, so starterName stays empty and cardText falls back to the
// name its caller knows. A missed call gets no duration.
CallCard pastCard(const GroupCallRecord& record) {
  CallCard card;
  card.key = record.id;
  card.starterID = record.callerID;
  card.video = record.video;
  card.kind = record.missed ? CallCard::Kind::missed : CallCard::Kind::ended;
  if (!record.missed) card.duration = record.duration;
  return card;
}

// True only for this very call; being in another group's call does not count. The id is tested
// before it is read, since it may be absent.
bool inCall(const CallManager& calls, const std::string& callID) {
  return calls.inGroupCall() && calls.callID() && *calls.callID() == callID;
}

}  // namespace

BarLayout barLayout(const CallManager* calls, const std::optional<std::string>& groupID,
                    const GroupCallBoard& board) {
  // A minimised call is shown in every chat, whichever group it belongs to.
  if (calls && calls->inGroupCall() && calls->minimized()) return BarLayout::inCall;
  if (!groupID) return BarLayout::none;
  const LiveGroupCall* live = entry(board.live, *groupID);
  if (!live) return BarLayout::none;
  // A minimised call has returned above, so this is the call whose screen is open. A user busy in
  // a different call still gets the join offer, and so does a chat without a manager.
  if (calls && inCall(*calls, live->callID)) return BarLayout::none;
  return BarLayout::join;
}

const char* barLayoutName(BarLayout layout) {
  switch (layout) {
    case BarLayout::inCall: return "inCall";
    case BarLayout::join: return "join";
    case BarLayout::none: break;
  }
  return "none";
}

std::string barPeopleLine(const LiveGroupCall& live) {
  return live.people.empty() ? CallText::people(live.count) : CallText::names(live.people, 2);
}

std::vector<CallCard> historyBetween(const GroupCallBoard& board, const std::string& groupID,
                                     const std::optional<Date>& from, const Date& to) {
  std::vector<CallCard> cards;
  const auto* history = entry(board.history, groupID);
  if (!history) return cards;
  const LiveGroupCall* live = entry(board.live, groupID);
  for (const GroupCallRecord& record : *history) {
    if (live && record.id == live->callID) continue;
    if (record.createdAt > to) continue;
    // The lower bound is exclusive and the upper inclusive, so neighbouring gaps share no card: a
    // call dated exactly like a message goes before that message and not after it as well.
    if (from && record.createdAt <= *from) continue;
    cards.push_back(pastCard(record));
  }
  return cards;
}

Timeline timeline(const GroupCallBoard& board, const std::string& groupID, const std::optional<Date>& after) {
  Timeline result;
  // Outlives the call, so the reference below can bind to an empty list without copying the real
  // history.
  static const std::vector<GroupCallRecord> kNoHistory;
  const auto* found = entry(board.history, groupID);
  const auto& history = found ? *found : kNoHistory;
  const LiveGroupCall* live = entry(board.live, groupID);
  for (const GroupCallRecord& record : history) {
    if (live && record.id == live->callID) continue;
    if (after && record.createdAt <= *after) continue;
    result.cards.push_back(pastCard(record));
  }
  // The running call takes the place of the last ended one: while it lasts, an ended call the
  // history still lacks is not drawn.
  if (live) {
    CallCard card;
    card.key = live->callID;
    card.starterID = live->starterID;
    card.starterName = live->starterName;
    card.video = live->video;
    card.kind = CallCard::Kind::live;
    card.live = *live;
    result.cards.push_back(std::move(card));
  } else if (const EndedGroupCall* ended = entry(board.ended, groupID)) {
    // Until the refreshed history holds the call, wherever that record would
    // be drawn.
    const bool recorded = std::any_of(history.begin(), history.end(),
                                      [&](const GroupCallRecord& r) { return r.id == ended->callID; });
    if (!recorded) {
      CallCard card;
      card.key = ended->callID;
      card.starterID = ended->starterID;
      card.starterName = ended->starterName;
      card.video = ended->video;
      card.kind = CallCard::Kind::ended;
      card.duration = ended->duration;
      result.cards.push_back(std::move(card));
    }
  }
  if (const auto* lines = entry(board.lines, groupID)) result.lines = *lines;
  return result;
}

CardText cardText(const CallCard& card, const std::optional<std::string>& selfUserID,
                  const std::optional<std::string>& knownName) {
  using Kind = CallCard::Kind;
  CardText text;
  // Both ids must be present; comparing the optionals directly would make a card with no known
  // starter the user's own whenever the user's id is missing too.
  text.own = card.starterID && selfUserID && *card.starterID == *selfUserID;
  text.name = card.starterName ? *card.starterName : knownName.value_or("Участник");
  const std::string noun = card.video ? "видеозвонок" : "звонок";
  text.title = text.own ? "Вы начали " + noun : CallText::firstName(text.name) + " начал(а) " + noun;
  switch (card.kind) {
    case Kind::live:
      text.symbol = card.video ? "video" : "phone";
      if (card.live)
        for (const CallPerson& person : card.live->people) {
          if (!text.peopleLine.empty()) text.peopleLine += ", ";
          text.peopleLine += CallText::firstName(person.name);
        }
      break;
    case Kind::ended:
      text.symbol = card.video ? "video" : "phone";
      text.subtitle = card.duration ? "Звонок завершён · " + CallText::clock(*card.duration) : "Звонок завершён";
      break;
    case Kind::missed:
      text.symbol = card.video ? "video.slash" : "phone.arrow.down.left";
      text.subtitle = "Пропущенный звонок";
      break;
  }
  return text;
}

std::vector<Span> serviceLineSpans(const CallServiceLine& line) {
  std::vector<Span> spans;
  // The polite "Вы" needs the plural verb, and is recognised by comparing the actor with exactly
  // that word.
  spans.push_back({line.actor + (line.actor == "Вы" ? " позвали" : " позвал(а)") + " в звонок ", false});
  std::vector<std::string> items;
  if (line.includesMe) items.push_back("вас");
  for (const std::string& name : line.names) items.push_back("@" + name);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes in before its item, and the last one gets " и ". With "вас", "@A" and
    // "@B", index 1 adds ", " and index 2 adds " и ", giving "вас, @A и @B"; a single item gets
    // none.
    if (i > 0) spans.push_back({i + 1 == items.size() ? " и " : ", ", false});
    spans.push_back({items[i], true});
  }
  return spans;
}

}  // namespace plimo::GroupCallMarks
