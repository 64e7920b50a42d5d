/*
 * Works out how each message sits in a chat's list: the album row it belongs to, whether it begins
 * or ends a run of one sender's messages, and whether a day separator goes with it. rowPlaces
 * takes its rows from ChatMessage::albumRows and compares neighbours with the test that sameRun
 * offers for a single pair. Days are calendar days in the app's time zone, read once per call. Two
 * separate helpers give the bubble width and the text of a recording's length.
 */
#include "PlimoMac/Conversation/MessageRuns.h"

#include "PlimoMac/App/AppClock.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace plimo::conversation {

namespace {

constexpr double kRunGap = 300;  // seconds

QDate localDay(Date date, const QTimeZone& zone) {
  return QDateTime::fromMSecsSinceEpoch(date.unixMilliseconds(), zone).date();
}

// sameRun with the zone read once by the caller.
bool sameRunIn(const ChatMessage* a, const ChatMessage* b, const QTimeZone& zone) {
  // A missing neighbour never shares a run, so the first row always opens one and the last row
  // always closes one.
  if (!a || !b) return false;
  if (a->isMine != b->isMine) return false;
  if (a->senderID != b->senderID) return false;
  // The day test is the costly one; messages 300 s apart or more never share
  // a run whatever their days, so it runs only for close messages.
  if (std::abs(a->sentAt.timeIntervalSince(b->sentAt)) >= kRunGap) return false;
  return localDay(a->sentAt, zone) == localDay(b->sentAt, zone);
}

}  // namespace

bool sameDay(Date a, Date b) {
  const QTimeZone zone = appTimeZone();
  return localDay(a, zone) == localDay(b, zone);
}

bool sameRun(const ChatMessage* earlier, const ChatMessage* later) {
  return sameRunIn(earlier, later, appTimeZone());
}

std::vector<RowPlace> rowPlaces(const std::vector<ChatMessage>& messages) {
  const QTimeZone zone = appTimeZone();
  std::vector<RowPlace> places(messages.size());
  // The rows as index ranges [first, first + size).
  struct Row {
    std::size_t first;
    std::size_t size;
  };
  std::vector<Row> rows;
  // Counts the messages already taken, which relies on albumRows keeping their order and leaving
  // none out: rows of 1, 3 and 1 messages become {0, 1}, {1, 3} and {4, 1}.
  std::size_t at = 0;
  for (const auto& row : ChatMessage::albumRows(messages)) {
    rows.push_back({at, row.size()});
    at += row.size();
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    const ChatMessage* head = &messages[row.first];
    const ChatMessage* last = &messages[row.first + row.size - 1];
    // Neighbours are the messages that touch the row, the last one before it and the first one
    // after it, so the gap to an album is measured from its nearest photo.
    const ChatMessage* previous = r > 0 ? &messages[row.first - 1] : nullptr;
    const ChatMessage* next = r + 1 < rows.size() ? &messages[rows[r + 1].first] : nullptr;
    RowPlace& place = places[row.first];
    place.rowSize = static_cast<int>(row.size);
    place.runFirst = !sameRunIn(previous, head, zone);
    place.runLast = !sameRunIn(last, next, zone);
    // Only the day counts here: messages at 23:59 and 00:01 are close in time, yet the second gets
    // a separator and also starts a new run.
    place.daySeparator = !previous || localDay(previous->sentAt, zone) != localDay(head->sentAt, zone);
    // The head speaks for the whole row; a row of 3 leaves rowSize 3 on its head and 0 on the two
    // folded members.
    for (std::size_t i = 1; i < row.size; ++i) {
      RowPlace& member = places[row.first + i];
      member.folded = true;
      member.rowSize = 0;
      member.runFirst = member.runLast = member.daySeparator = false;
    }
  }
  return places;
}

// A list 1200 wide gives 1144 * 0.45 = 514.8, so 515; one 1000 wide gives 425, raised to 440. NaN
// must be caught first, as clamp would let it through to the integer cast.
int bubbleMaxWidth(double listWidth) {
  if (!std::isfinite(listWidth)) return 440;
  const double scaled = std::round((listWidth - 56) * 0.45);  // std::round rounds halves away from zero
  return static_cast<int>(std::clamp(scaled, 440.0, 640.0));
}

// Fractions are dropped and minutes run on past an hour: 59.9 gives "0:59" and 3725 gives "62:05".
// Negative and non-finite input gives "0:00", and the upper bound keeps the cast in range.
QString recordingDuration(double seconds) {
  const double held = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e9) : 0.0;
  const auto whole = static_cast<long long>(std::trunc(held));
  return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

}  // namespace plimo::conversation
