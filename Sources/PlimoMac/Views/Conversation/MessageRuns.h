#pragma once

// How the message list of a chat groups its messages: photos of one album
// share a row, rows of one sender close in time form a run (their bubbles
// stand close together and are shaped by their place in the run), and a day
// header opens each calendar day. Also the widest a bubble may be for a list
// width, and the elapsed-time text of the recording bars. Calendar days are
// counted in the app time zone (AppClock.h), read at every call.

#include "PlimoModels/ChatModels.h"

#include <QString>

#include <vector>

namespace plimo::conversation {

// Whether two dates fall on the same day of the calendar in the app zone.
bool sameDay(Date a, Date b);

// Whether `earlier` and `later` belong to one run: both present, on the same
// side, from the same sender (two absent senders are the same), on the same
// day, and less than 300 s apart in either order. Symmetric.
bool sameRun(const ChatMessage* earlier, const ChatMessage* later);

// Where one message of a thread stands in the list's rows.
struct RowPlace {
  // Shown inside the album row of an earlier message (not a row of its own).
  bool folded = false;
  // Messages in the row this message heads (1 for a single message; 0 when
  // folded).
  int rowSize = 1;
  // The row opens a run; the row closes a run.
  bool runFirst = true;
  bool runLast = true;
  // A day header stands above the row: the first row, or the previous row's
  // last message falls on another day.
  bool daySeparator = true;

  friend bool operator==(const RowPlace&, const RowPlace&) = default;
};

// One place per message, in the messages' order. Albums are joined as
// ChatMessage::albumRows joins them; a row's head is its first message, and
// it is compared with the last message of the row before and the first of
// the row after.
std::vector<RowPlace> rowPlaces(const std::vector<ChatMessage>& messages);

// The widest a bubble may be in a list `listWidth` points wide:
// round((W − 56) × 0.45) half away from zero, held to 440...640.
int bubbleMaxWidth(double listWidth);

// "%d:%02d" of whole minutes and seconds after the seconds are cut toward
// zero; no hour field (3725 s is "62:05"). Non-finite or negative input
// counts as 0 and input beyond 10^9 s is held there, so no value converts
// out of the integer range.
QString recordingDuration(double seconds);

}  // namespace plimo::conversation
