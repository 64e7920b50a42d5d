/*
 * Merges, confirms, refreshes and extends lists of comments and posts, with no network calls and
 * no state kept between calls. Every match goes through key(), so an id from an argument or
 * payload must reach the same lower-cased NFC form before it is compared. setCommentCount edits
 * the caller's posts in place; the other functions build a new list and leave their inputs alone.
 */
#include "PlimoTransport/ChannelLists.h"

#include "PlimoModels/UnicodeText.h"

#include <algorithm>
#include <set>
#include <string>

namespace plimo::ChannelLists {

namespace {

// The matching key: the id lower-cased, in NFC so that canonically
// equivalent ids meet.
std::string key(const ChannelCommentDTO& comment) { return nfc(comment.id()); }
std::string key(const ChannelPostDTO& post) { return nfc(post.id()); }

}  // namespace

std::vector<ChannelCommentDTO> merged(const std::vector<ChannelCommentDTO>& current,
                                      const std::vector<ChannelCommentDTO>& server) {
  std::vector<ChannelCommentDTO> result;
  std::set<std::string> seen;
  for (const auto& comment : server) {
    if (seen.insert(key(comment)).second) result.push_back(comment);
  }
  // Local comments are not tested against `seen`. With 1, 2 from the server and 1, local-a in
  // `current`, the result is 1, 2, local-a.
  for (const auto& comment : current) {
    if (comment.isLocal()) result.push_back(comment);
  }
  return result;
}

std::vector<ChannelCommentDTO> confirming(const std::vector<ChannelCommentDTO>& current, std::string_view localID,
                                          const ChannelCommentDTO& serverCopy) {
  if (current.empty()) return {serverCopy};
  const std::string local = nfc(localID);
  const std::string confirmed = key(serverCopy);

  const auto hasCopy = std::any_of(current.begin(), current.end(),
                                   [&](const ChannelCommentDTO& c) { return key(c) == confirmed; });
  // A fetch merged earlier may have listed the server's copy already. The listed one then stays as
  // it is, even where serverCopy differs.
  if (hasCopy) {
    std::vector<ChannelCommentDTO> result;
    for (const auto& c : current) {
      if (key(c) != local) result.push_back(c);
    }
    return result;
  }

  std::vector<ChannelCommentDTO> result = current;
  const auto pending = std::find_if(result.begin(), result.end(),
                                    [&](const ChannelCommentDTO& c) { return key(c) == local; });
  if (pending == result.end()) {
    result.push_back(serverCopy);
    return result;
  }
  result.erase(pending);
  // Searched after the erase, which invalidates iterators into the vector. When local-a of 1,
  // local-a, local-b is confirmed as 2, the list becomes 1, 2, local-b. With no local comment left
  // this is end(), and insert appends.
  const auto firstLocal =
      std::find_if(result.begin(), result.end(), [](const ChannelCommentDTO& c) { return c.isLocal(); });
  result.insert(firstLocal, serverCopy);
  return result;
}

bool setCommentCount(std::vector<ChannelPostDTO>& posts, const Json& payload) {
  if (!payload.is_object()) return false;
  const auto postId = payload.find("post_id");
  if (postId == payload.end() || !postId->is_string()) return false;
  // Lowered and normalized like key(post), or an upper-case id in the payload would match nothing.
  const std::string wanted = nfc(lowercased(postId->get_ref<const std::string&>()));
  const auto countValue = payload.find("count");
  if (countValue == payload.end()) return false;
  const auto count = json::integerValue(*countValue);
  if (!count) return false;

  for (auto& post : posts) {
    if (key(post) != wanted) continue;
    post.comment_count = *count;
    if (*count == 0) post.commenters = std::vector<ChannelCommenterDTO>{};
    return true;
  }
  return false;
}

std::vector<ChannelPostDTO> refreshed(const std::vector<ChannelPostDTO>& current,
                                      const std::vector<ChannelPostDTO>& page) {
  if (page.empty()) return {};
  // NFC texts in byte order are in code point order.
  const std::string pageStart = nfc(page.front().created_at);
  std::set<std::string> fresh;
  for (const auto& post : page) fresh.insert(key(post));

  std::vector<ChannelPostDTO> result;
  for (const auto& post : current) {
    // Loaded posts from the page's start onwards that the page lacks are dropped. With times 1, 2,
    // 3, 4 loaded and a page of 3, 5, the result is 1, 2, 3, 5.
    if (nfc(post.created_at) < pageStart && !fresh.count(key(post))) result.push_back(post);
  }
  result.insert(result.end(), page.begin(), page.end());
  return result;
}

std::vector<ChannelPostDTO> prepended(const std::vector<ChannelPostDTO>& current,
                                      const std::vector<ChannelPostDTO>& olderPage) {
  std::set<std::string> seen;
  for (const auto& post : current) seen.insert(key(post));
  std::vector<ChannelPostDTO> result;
  for (const auto& post : olderPage) {
    if (seen.insert(key(post)).second) result.push_back(post);
  }
  result.insert(result.end(), current.begin(), current.end());
  return result;
}

}  // namespace plimo::ChannelLists
