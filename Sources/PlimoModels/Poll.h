#pragma once

// Polls in their two shapes: ChatPoll, the small immutable description that
// travels inside a chat message or channel post, and Poll, the server's live
// state of the same poll with votes and results.

#include "PlimoModels/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

struct ChatPoll {
  struct Option {
    std::string id;
    std::string label;

    friend bool operator==(const Option&, const Option&) = default;

    // Lenient: "id" and "label" fall back to the empty text when missing, null
    // or not text. Fails only when the value is not an object.
    Json toJson() const;
    static Option fromJson(const Json& j);
  };

  std::string pollID;
  std::string question;
  std::string mode;  // "single" or "multiple"; any other text is kept as is
  std::vector<Option> options;

  friend bool operator==(const ChatPoll&, const ChatPoll&) = default;

  // The snake_case dictionary the message payload carries under "poll":
  // exactly "poll_id", "question", "mode" and "options" [{"id", "label"}].
  Json wire() const;
  // Nothing when "poll_id" is missing, not text or empty (or the value is not
  // an object); every other member falls back to its default.
  static std::optional<ChatPoll> fromWire(const Json& wire);

  // The camelCase form used by stored messages and backups ("pollId",
  // "question", "mode", "options"). The reader never fails on a member: a
  // missing, null or mistyped one takes its default; an options list with any
  // non-object element becomes empty. Only a non-object value fails.
  Json toJson() const;
  static ChatPoll fromJson(const Json& j);
};

// The server's state of a poll. Read from the server's JSON, never written.
// Member names are the server's keys.
struct Poll {
  struct Option {
    std::string id;
    std::string label;
    std::int64_t position = 0;  // counted from 0

    friend bool operator==(const Option&, const Option&) = default;
    static Option fromJson(const Json& j);  // all three members required
  };

  struct Result {
    std::string option_id;
    std::int64_t count = 0;

    friend bool operator==(const Result&, const Result&) = default;
    static Result fromJson(const Json& j);  // both members required
  };

  std::string id;
  std::string question;
  std::string mode;
  std::string author_user_id;
  std::vector<Option> options;  // ascending position
  std::vector<std::string> my_option_ids;
  std::int64_t voter_count = 0;
  std::optional<std::vector<Result>> results;  // absent when the server withholds them
  bool anonymous = true;
  bool is_quiz = false;
  std::optional<std::string> correct_option_id;
  std::optional<std::string> explanation;
  std::optional<std::string> closes_at;  // the server's ISO-8601 text, unparsed
  std::optional<std::string> closed_at;
  bool closed = false;

  friend bool operator==(const Poll&, const Poll&) = default;

  // A poll with no votes yet, from the message, while the server has not sent it.
  static Poll fromSnapshot(const ChatPoll& snapshot);
  ChatPoll snapshot() const;

  bool isMultiple() const { return mode == "multiple"; }
  bool hasVoted() const { return !my_option_ids.empty(); }

  // Votes of the first result entry for the option; 0 when there is none.
  std::int64_t count(const std::string& optionID) const;

  // One whole percentage per option, in the order of `options`.
  std::vector<std::int64_t> percents() const;

  // When the counts add up to the voters (one choice each), the results add
  // up to 100 by largest remainder; otherwise each is rounded on its own,
  // halves away from zero. All zeros when voters <= 0.
  static std::vector<std::int64_t> percents(const std::vector<std::int64_t>& counts, std::int64_t voters);

  // "id" is required; every other member may be missing or null (then its
  // default) but fails the read when present with another type. Options come
  // out stably sorted by position.
  static Poll fromJson(const Json& j);
};

}  // namespace plimo
