#pragma once

// The rules by which the channel screens keep their lists in step with the
// server: a fetched comment list merged with the comments still being sent,
// an optimistic comment confirmed by the server's copy, a live comment-count
// event applied to a channel's posts, and a refreshed newest page of posts
// merged into the posts already loaded.
//
// Comments and posts are the same when their lower-cased ids are canonically
// equivalent. Both lists are kept oldest first, with optimistic comments at
// the end of the comment list; the rules keep that order.

#include "PlimoModels/Json.h"
#include "PlimoTransport/ChannelsAPI.h"

#include <string_view>
#include <vector>

namespace plimo::ChannelLists {

// The server's comments (the first of each id, in the server's order),
// followed by the optimistic comments of `current` in their order. Confirmed
// comments that the server no longer lists are dropped.
std::vector<ChannelCommentDTO> merged(const std::vector<ChannelCommentDTO>& current,
                                      const std::vector<ChannelCommentDTO>& server);

// `current` with the optimistic comment `localID` (an id already lower-cased)
// replaced by the server's copy, which goes after every confirmed comment and
// before the comments still being sent. When the copy is already there, the
// optimistic comment is only removed.
std::vector<ChannelCommentDTO> confirming(const std::vector<ChannelCommentDTO>& current, std::string_view localID,
                                          const ChannelCommentDTO& serverCopy);

// Applies a "channel_comments_changed" payload ({"post_id": text, "count":
// integer}) to the first post it names: its count is set and, for a count of
// 0, its commenters emptied. False, with nothing changed, when the payload
// lacks either value or no post matches.
bool setCommentCount(std::vector<ChannelPostDTO>& posts, const Json& payload);

// The loaded posts older than the page's first post and not on the page,
// followed by the whole page. An empty page empties the list.
std::vector<ChannelPostDTO> refreshed(const std::vector<ChannelPostDTO>& current,
                                      const std::vector<ChannelPostDTO>& page);

// An older page put before the loaded posts: the page's posts that are not
// loaded yet (the first of each id, in the page's order), then `current`
// unchanged. A server whose cursor includes the oldest loaded post, or that
// sends a post twice, thus never doubles a post on screen.
std::vector<ChannelPostDTO> prepended(const std::vector<ChannelPostDTO>& current,
                                      const std::vector<ChannelPostDTO>& olderPage);

}  // namespace plimo::ChannelLists
