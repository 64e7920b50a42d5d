#pragma once

// The inspector's sample: the screenshot chat list (ViewState::fillSample)
// with the group "Команда Plimo" administered by the user, its members, join
// requests and reports, and a chat history with pictures of three months,
// files, voice messages and audio tracks, whose pictures are in the cache.

#include "PlimoMac/State/AppState.h"
#include "PlimoTransport/Async.h"

#include <string>

namespace plimo::test {

class ViewState;

// The views' clock held at the screenshot moment, in Moscow time, while it
// exists, so relative times, "today" and month groups read the same on every
// run, whatever zone the machine or an earlier test left.
class ScreenshotAppClock {
 public:
  ScreenshotAppClock();
  ~ScreenshotAppClock();
  ScreenshotAppClock(const ScreenshotAppClock&) = delete;
  ScreenshotAppClock& operator=(const ScreenshotAppClock&) = delete;

 private:
  VirtualClock clock_;
};

// Fills the sample and selects "group:team".
void fillInspectorSample(ViewState& view);

// A message of `thread` sent `minutesAgo` before the screenshot moment.
ChatMessage inspectorMessage(const std::string& id, const std::string& thread, MessageKind kind,
                             const std::string& body, double minutesAgo, const std::string& sender = "anna");

}  // namespace plimo::test
