// Polls from the server (Poll) and inside messages (ChatPoll, both its wire
// and its stored form): readers throw only what they document, written forms
// read back to the same poll, and the percentages of a single-choice poll add
// up to 100.

#include "FuzzSupport.h"
#include "PlimoModels/Poll.h"

#include <numeric>

namespace {

using namespace plimo;

void checkPercents(const Poll& poll) {
  const std::vector<std::int64_t> percents = poll.percents();
  FUZZ_CHECK(percents.size() == poll.options.size());
  if (poll.voter_count <= 0) {
    for (const auto p : percents) FUZZ_CHECK(p == 0);
    return;
  }
  // One choice per voter: every share whole, together exactly 100.
  std::int64_t votes = 0;
  for (const auto& option : poll.options) {
    const std::int64_t count = poll.count(option.id);
    if (count < 0 || __builtin_add_overflow(votes, count, &votes)) return;
  }
  if (votes != poll.voter_count) return;
  std::int64_t total = 0;
  for (const auto p : percents) {
    FUZZ_CHECK(p >= 0 && p <= 100);
    total += p;
  }
  FUZZ_CHECK(total == 100 || poll.options.empty());
}

void checkServerPoll(const Json& value) {
  Poll poll;
  try {
    poll = Poll::fromJson(value);
  } catch (const JsonError&) {
    return;
  } catch (...) {
    fuzz::undocumented("Poll::fromJson");
  }
  FUZZ_CHECK(std::is_sorted(poll.options.begin(), poll.options.end(),
                            [](const Poll::Option& a, const Poll::Option& b) { return a.position < b.position; }));
  checkPercents(poll);
  const ChatPoll snapshot = poll.snapshot();
  FUZZ_CHECK(Poll::fromSnapshot(snapshot).snapshot() == snapshot);
}

void checkChatPoll(const Json& value) {
  if (const auto wire = ChatPoll::fromWire(value)) {
    FUZZ_CHECK(!wire->pollID.empty());
    FUZZ_CHECK(ChatPoll::fromWire(wire->wire()) == wire);
    FUZZ_CHECK(ChatPoll::fromJson(wire->toJson()) == *wire);
  }
  try {
    const ChatPoll stored = ChatPoll::fromJson(value);
    FUZZ_CHECK(ChatPoll::fromJson(json::parse(json::dump(stored.toJson()))) == stored);
  } catch (const JsonError&) {
    FUZZ_CHECK(!value.is_object());
  } catch (...) {
    fuzz::undocumented("ChatPoll::fromJson");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = json::tryParse(fuzz::textOf(data, size));
  if (!value) return 0;
  checkServerPoll(*value);
  checkChatPoll(*value);
  return 0;
}
