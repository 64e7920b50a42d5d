/*
 * Writes the body of a new poll and sends the create, read and vote requests; each returns the
 * server's Poll, so a vote needs no separate read after it.
 */
#include "PlimoTransport/PollsAPI.h"

#include "PlimoTransport/APIClient.h"

namespace plimo {

Json PollCreateBody::toJson() const {
  Json j = Json::object();
  json::put(j, "question", question);
  json::put(j, "mode", mode);
  json::put(j, "options", options);
  json::put(j, "context_kind", context_kind);
  json::put(j, "context_id", context_id);
  json::put(j, "anonymous", anonymous);
  json::putOpt(j, "correct_option", correct_option);
  json::putOpt(j, "explanation", explanation);
  json::putOpt(j, "closes_at", closes_at);
  return j;
}

QCoro::Task<Poll> APIClient::createPoll(PollCreateBody body) {
  co_return co_await post<Poll>("polls", std::move(body));
}

QCoro::Task<Poll> APIClient::poll(std::string pollId) {
  std::string path = "polls/" + pathSegment(pollId);
  co_return co_await get<Poll>(std::move(path));
}

// The ids travel as one list even for a single choice; an empty list or a repeated id is not
// caught here.
QCoro::Task<Poll> APIClient::votePoll(std::string pollId, std::vector<std::string> optionIDs) {
  Json body = Json::object();
  json::put(body, "option_ids", optionIDs);
  std::string path = "polls/" + pathSegment(pollId) + "/vote";
  co_return co_await post<Poll>(std::move(path), std::move(body));
}

}  // namespace plimo
