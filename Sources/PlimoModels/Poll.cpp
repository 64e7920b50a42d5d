/*
 * Reads and writes polls in two shapes and computes the percentages of their bars. ChatPoll is the
 * small snapshot of question, mode and options, read leniently with defaults for missing texts;
 * Poll adds votes, positions and closing data and insists on its id. fromSnapshot and snapshot
 * convert between them, the latter leaving votes and positions behind. Poll::percents collects the
 * counts in option order and hands them to the static overload, which does the arithmetic.
 */
#include "PlimoModels/Poll.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace plimo {

namespace {

// The member's text when it is present and a string; otherwise the fallback.
std::string textOr(const Json& obj, const char* key, const char* fallback) {
  // A member of another type, such as null or a number, is treated like a missing one.
  const auto it = obj.find(key);
  if (it != obj.end() && it->is_string()) return it->get<std::string>();
  return fallback;
}

Json optionJson(const ChatPoll::Option& option) {
  Json o = Json::object();
  json::put(o, "id", option.id);
  json::put(o, "label", option.label);
  return o;
}

// Options of either form: one per element when every element is an object,
// otherwise none at all.
std::vector<ChatPoll::Option> lenientOptions(const Json& obj, const char* key) {
  std::vector<ChatPoll::Option> out;
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_array()) return out;
  for (const auto& element : *it) {
    if (!element.is_object()) return {};
    out.push_back({textOr(element, "id", ""), textOr(element, "label", "")});
  }
  return out;
}

// 2 to the power of 63 is exact as a double, whereas the largest int64 is not and would round up
// to it. Hence ">=" for the upper limit; the negative limit itself still fits, hence "<" there.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Double to int64 without undefined behaviour: out-of-range values saturate.
// Callers never pass NaN (voters > 0 and counts are finite).
std::int64_t clampedInt64(double value) {
  if (value >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (value < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // An addition overflows only when both operands have the same sign, so the sign of b tells the
  // direction.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
  std::int64_t difference;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  // Subtracting a negative number can only overflow upwards, and a positive one only downwards.
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The exact sum, or nothing when it does not fit (the counts come from the
// server and may be anything).
std::optional<std::int64_t> exactSum(const std::vector<std::int64_t>& values) {
  std::int64_t sum = 0;
  for (const auto v : values)
    if (__builtin_add_overflow(sum, v, &sum)) return std::nullopt;
  return sum;
}

}  // namespace

// ---- ChatPoll ---------------------------------------------------------------

Json ChatPoll::Option::toJson() const { return optionJson(*this); }

ChatPoll::Option ChatPoll::Option::fromJson(const Json& j) {
  const Json& o = json::object(j, "ChatPoll.Option");
  return {textOr(o, "id", ""), textOr(o, "label", "")};
}

Json ChatPoll::wire() const {
  Json o = Json::object();
  // The wire form uses "poll_id" where toJson uses "pollId"; fromWire and fromJson each read their
  // own spelling.
  json::put(o, "poll_id", pollID);
  json::put(o, "question", question);
  json::put(o, "mode", mode);
  Json list = Json::array();
  for (const auto& option : options) list.push_back(optionJson(option));
  o["options"] = std::move(list);
  return o;
}

std::optional<ChatPoll> ChatPoll::fromWire(const Json& wire) {
  if (!wire.is_object()) return std::nullopt;
  const std::string pollID = textOr(wire, "poll_id", "");
  // A poll without an id is refused here, while fromJson accepts one and leaves pollID empty.
  if (pollID.empty()) return std::nullopt;
  return ChatPoll{pollID, textOr(wire, "question", ""), textOr(wire, "mode", "single"), lenientOptions(wire, "options")};
}

Json ChatPoll::toJson() const {
  Json o = Json::object();
  json::put(o, "pollId", pollID);
  json::put(o, "question", question);
  json::put(o, "mode", mode);
  Json list = Json::array();
  for (const auto& option : options) list.push_back(optionJson(option));
  o["options"] = std::move(list);
  return o;
}

ChatPoll ChatPoll::fromJson(const Json& j) {
  const Json& o = json::object(j, "ChatPoll");
  return ChatPoll{textOr(o, "pollId", ""), textOr(o, "question", ""), textOr(o, "mode", "single"),
                  lenientOptions(o, "options")};
}

// ---- Poll -------------------------------------------------------------------

Poll::Option Poll::Option::fromJson(const Json& j) {
  return {json::req<std::string>(j, "id"), json::req<std::string>(j, "label"),
          json::req<std::int64_t>(j, "position")};
}

Poll::Result Poll::Result::fromJson(const Json& j) {
  return {json::req<std::string>(j, "option_id"), json::req<std::int64_t>(j, "count")};
}

Poll Poll::fromSnapshot(const ChatPoll& snapshot) {
  Poll poll;
  poll.id = snapshot.pollID;
  poll.question = snapshot.question;
  poll.mode = snapshot.mode;
  std::int64_t position = 0;
  // The snapshot has no positions, so they are numbered 0, 1, 2 from the order of its list.
  for (const auto& option : snapshot.options) poll.options.push_back({option.id, option.label, position++});
  return poll;
}

ChatPoll Poll::snapshot() const {
  ChatPoll out{id, question, mode, {}};
  out.options.reserve(options.size());
  for (const auto& option : options) out.options.push_back({option.id, option.label});
  return out;
}

// An option without a result entry has 0 votes, as has each option while results are absent.
std::int64_t Poll::count(const std::string& optionID) const {
  if (!results) return 0;
  const auto it = std::find_if(results->begin(), results->end(),
                               [&](const Result& r) { return r.option_id == optionID; });
  return it == results->end() ? 0 : it->count;
}

std::vector<std::int64_t> Poll::percents() const {
  std::vector<std::int64_t> counts;
  counts.reserve(options.size());
  for (const auto& option : options) counts.push_back(count(option.id));
  return percents(counts, voter_count);
}

// Counts {1, 1, 1} with 3 voters are 33.33 each: truncated they sum to 99, and the missing point
// goes to the first, giving 34, 33, 33. Counts {2, 2} with 3 voters sum to 4, so both are simply
// rounded to 67.
std::vector<std::int64_t> Poll::percents(const std::vector<std::int64_t>& counts, std::int64_t voters) {
  const std::size_t n = counts.size();
  // Keeps the division below from meeting zero; the result still has one entry per count.
  if (voters <= 0) return std::vector<std::int64_t>(n, 0);

  std::vector<double> raw(n);
  // Converted to double before multiplying, since a huge count times 100 could overflow an int64.
  for (std::size_t i = 0; i < n; ++i)
    raw[i] = static_cast<double>(counts[i]) * 100.0 / static_cast<double>(voters);

  std::vector<std::int64_t> result(n);
  // The kind of poll is inferred from the numbers, not from mode. A sum that does not fit in 64
  // bits compares unequal and takes the independent branch too.
  if (exactSum(counts) != voters) {
    // Several choices per voter: each share stands alone.
    for (std::size_t i = 0; i < n; ++i) result[i] = clampedInt64(std::round(raw[i]));
    return result;
  }

  // One choice per voter: hand out the points lost to truncation to the
  // largest remainders so the bar adds up to 100.
  std::int64_t baseSum = 0;
  std::vector<double> remainder(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double whole = std::trunc(raw[i]);
    result[i] = clampedInt64(whole);
    remainder[i] = raw[i] - whole;
    baseSum = saturatingAdd(baseSum, result[i]);
  }
  // Odd counts, such as negative ones, can push baseSum to a limit, so this subtraction saturates
  // as well.
  std::int64_t left = saturatingSub(100, baseSum);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts indices, not results, so the output keeps the order of the options. Being stable, it
  // gives equal remainders their points in option order, and the same votes always yield the same
  // bars.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return remainder[a] > remainder[b]; });
  for (const auto i : order) {
    if (left <= 0) break;
    result[i] = saturatingAdd(result[i], 1);
    --left;
  }
  return result;
}

// Apart from id, members go through optOr with a default or through opt. A poll that says nothing
// about it is anonymous, single choice, no quiz and not closed.
Poll Poll::fromJson(const Json& j) {
  Poll poll;
  poll.id = json::req<std::string>(j, "id");
  poll.question = json::optOr<std::string>(j, "question", "");
  poll.mode = json::optOr<std::string>(j, "mode", "single");
  poll.author_user_id = json::optOr<std::string>(j, "author_user_id", "");
  poll.options = json::optOr<std::vector<Option>>(j, "options", {});
  poll.my_option_ids = json::optOr<std::vector<std::string>>(j, "my_option_ids", {});
  poll.voter_count = json::optOr<std::int64_t>(j, "voter_count", 0);
  poll.results = json::opt<std::vector<Result>>(j, "results");
  poll.anonymous = json::optOr<bool>(j, "anonymous", true);
  poll.is_quiz = json::optOr<bool>(j, "is_quiz", false);
  poll.correct_option_id = json::opt<std::string>(j, "correct_option_id");
  poll.explanation = json::opt<std::string>(j, "explanation");
  poll.closes_at = json::opt<std::string>(j, "closes_at");
  poll.closed_at = json::opt<std::string>(j, "closed_at");
  poll.closed = json::optOr<bool>(j, "closed", false);
  // Brings the options into display order once, so percents() and snapshot() can follow the list.
  // Options with equal positions keep the order in which they arrived.
  std::stable_sort(poll.options.begin(), poll.options.end(),
                   [](const Option& a, const Option& b) { return a.position < b.position; });
  return poll;
}

}  // namespace plimo
