// Polls and quizzes of group chats and channel posts: creation by a member of
// the group or the channel's owner, the poll's state as each user sees it,
// and voting with the closed-poll and locked-quiz refusals (409).

#include "ContentSupport.h"
#include "Router.h"
#include "Routes.h"

#include <algorithm>
#include <set>

namespace testserver {

using namespace content;

namespace {

// Registers three routes over one shared collection of polls: create, read and vote. Each
// successful call answers with the same reply, built anew for the calling user from the stored
// votes, so a new vote shows at once. Creation fills a local poll and stores it after the last
// check; voting likewise checks the whole request before it touches the votes. A poll counts as
// closed once closedAt is set, which these handlers read but do not set; closesAt is stored and
// echoed.
bool isClosed(const PollState& p) { return p.closedAt.has_value(); }

// Tallies are recomputed from p.votes on each call, so there is no counter to keep in step. With
// votes A: [o1] and B: [o1, o2] the counts are 2 and 1 while voter_count is 2: in a
// multiple-choice poll the counts can add up to more than the voters.
Json pollReply(const PollState& p, const std::string& user) {
  Json options = Json::array();
  for (std::size_t i = 0; i < p.options.size(); ++i)
    options.push_back(Json{{"id", p.options[i].first}, {"label", p.options[i].second}, {"position", i}});
  const auto mine = p.votes.find(user);
  // An entry in p.votes is itself the sign of having voted, so an empty choice must not be stored
  // there.
  const bool voted = mine != p.votes.end();
  Json results = Json::array();
  for (const auto& [id, label] : p.options) {
    std::int64_t count = 0;
    // Adds at most 1 per voter, because the vote route refuses a repeated option id.
    for (const auto& [voter, chosen] : p.votes) count += std::count(chosen.begin(), chosen.end(), id);
    results.push_back(Json{{"option_id", id}, {"count", count}});
  }
  Json j{{"id", p.id},
         {"question", p.question},
         {"mode", p.mode},
         {"author_user_id", p.authorId},
         {"options", options},
         {"my_option_ids", voted ? Json(mine->second) : Json::array()},
         {"voter_count", p.votes.size()},
         {"anonymous", p.anonymous},
         {"is_quiz", p.correctOption.has_value()},
         {"closed", isClosed(p)}};
  // Results and the quiz answer show once the user has voted or the poll closed.
  if (voted || isClosed(p)) {
    j["results"] = results;
    // correctOption is a zero-based index that creation has checked against the options, so the
    // subscript stays in range. The reply gives the option's id instead: index 1 becomes the id
    // ending in "-o2".
    if (p.correctOption) j["correct_option_id"] = p.options[static_cast<std::size_t>(*p.correctOption)].first;
    putOpt(j, "explanation", p.explanation);
  }
  putOpt(j, "closes_at", p.closesAt);
  putOpt(j, "closed_at", p.closedAt);
  return j;
}

}  // namespace

void addPollRoutes(Router& api, Services& s) {
  World& world = s.world;
  auto& polls = world.content.polls;

  api.add({"POST", "polls", Route::Auth::device, Route::Body::json,
           Shape::object({req("question", Shape::string()), req("mode", Shape::string()),
                          req("options", Shape::arrayOf(Shape::string())), req("context_kind", Shape::string()),
                          req("context_id", Shape::string()), req("anonymous", Shape::boolean()),
                          opt("correct_option", Shape::integer()), opt("explanation", Shape::string()),
                          opt("closes_at", Shape::string())}),
           {}, {}, [&world, &polls](Call& call) {
             const Json& b = call.json;
             PollState p;
             // Taken before the options are built, because their ids start with the poll's id.
             p.id = text(world.newId("poll"));
             p.authorId = caller(call);
             p.question = b["question"].get<std::string>();
             p.mode = b["mode"].get<std::string>();
             // Voting later compares the mode only with "single", so any other text let through
             // here would behave as "multiple".
             if (p.mode != "single" && p.mode != "multiple") return Reply::error(400, "mode is single or multiple");
             const auto labels = b["options"].get<std::vector<std::string>>();
             if (labels.size() < 2) return Reply::error(400, "a poll needs two options");
             // Ids count from 1 while the reply's "position" counts from 0: the first label gets
             // "-o1" and position 0. Two equal labels still get different ids.
             for (std::size_t i = 0; i < labels.size(); ++i) p.options.emplace_back(p.id + "-o" + std::to_string(i + 1), labels[i]);
             p.contextKind = b["context_kind"].get<std::string>();
             p.contextId = b["context_id"].get<std::string>();
             if (p.contextKind == "group") {
               const auto g = world.groups.find(QString::fromStdString(p.contextId));
               // The end() test must come first, as the second half dereferences the iterator. An
               // unknown group and a group without the caller give the same 403.
               if (g == world.groups.end() || !g->second.member(call.device->userId))
                 return Reply::error(403, "Вы не состоите в этой группе");
             } else if (p.contextKind == "channel") {
               const auto c = world.channels.find(QString::fromStdString(p.contextId));
               if (c == world.channels.end() || c->second.ownerId != call.device->userId)
                 return Reply::error(403, "Публиковать в этом канале может только владелец");
             } else {
               return Reply::error(400, "context_kind is group or channel");
             }
             p.anonymous = b["anonymous"].get<bool>();
             if (b.contains("correct_option")) {
               const auto index = b["correct_option"].get<std::int64_t>();
               // The size is cast to signed so that a negative index compares as negative. With
               // three labels, 0 to 2 pass.
               if (index < 0 || index >= static_cast<std::int64_t>(labels.size()))
                 return Reply::error(400, "correct_option is no option's index");
               p.correctOption = index;
             }
             p.explanation = optText(b, "explanation");
             // Needs correctOption already filled in, so it has to stay below that block.
             if (p.explanation && !p.correctOption) return Reply::error(400, "only a quiz has an explanation");
             p.closesAt = optText(b, "closes_at");
             // Static, so the pattern is built once. The anchors matter because match() would
             // otherwise accept a fitting piece inside longer text; fractions of a second and
             // offsets such as +02:00 are refused.
             static const QRegularExpression utcSeconds(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
             if (p.closesAt && !utcSeconds.match(QString::fromStdString(*p.closesAt)).hasMatch())
               return Reply::error(400, "closes_at is UTC with whole seconds and Z");
             // Copied before the move, after which p.id can no longer be relied on.
             const std::string id = p.id;
             polls[id] = std::move(p);
             return Reply::json(200, pollReply(polls[id], caller(call)));
           }});

  api.add({"GET", "polls/{pollId}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&polls](Call& call) {
             const auto it = polls.find(param(call, "pollId"));
             if (it == polls.end()) return Reply::error(404, "no such poll");
             return Reply::json(200, pollReply(it->second, caller(call)));
           }});

  api.add({"POST", "polls/{pollId}/vote", Route::Auth::device, Route::Body::json,
           Shape::object({req("option_ids", Shape::arrayOf(Shape::string()))}), {}, {}, [&polls](Call& call) {
             const auto it = polls.find(param(call, "pollId"));
             if (it == polls.end()) return Reply::error(404, "no such poll");
             PollState& p = it->second;
             const auto chosen = call.json["option_ids"].get<std::vector<std::string>>();
             std::set<std::string> distinct(chosen.begin(), chosen.end());
             // The set drops repeats: [o1, o1] leaves one id against two sent. Stored as it is,
             // such a vote would count twice for one user.
             if (distinct.size() != chosen.size()) return Reply::error(400, "an option named twice");
             for (const auto& id : chosen) {
               if (std::none_of(p.options.begin(), p.options.end(), [&](const auto& o) { return o.first == id; }))
                 return Reply::error(400, "no such option");
             }
             if (p.mode == "single" && chosen.size() > 1) return Reply::error(400, "one option only");
             // Comes after the 400 checks, so a malformed vote gets 400 even on a closed poll and
             // 409 is kept for well-formed ones.
             if (isClosed(p)) return Reply::error(409, "poll_closed");
             // Stands before the erase below, so a quiz answer can be neither changed nor
             // withdrawn. An empty first vote stores nothing and leaves the quiz open to that
             // user.
             if (p.correctOption && p.votes.count(caller(call))) return Reply::error(409, "quiz_answer_locked");
             if (chosen.empty()) {
               // Withdraws the vote. Storing an empty list instead would still count the user as a
               // voter and show them the results.
               p.votes.erase(caller(call));
             } else {
               // Replaces the user's earlier choice whole, which keeps one entry per user.
               p.votes[caller(call)] = chosen;
             }
             return Reply::json(200, pollReply(p, caller(call)));
           }});
}

}  // namespace testserver
