#pragma once

// Plain values the demo builders hand to the application state. They name
// only data-model and transfer types, so the state maps them onto its own.

#include "PlimoModels/ChatFolder.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoModels/MusicModels.h"
#include "PlimoModels/PlimoLink.h"
#include "PlimoModels/Poll.h"
#include "PlimoTransport/ChannelsAPI.h"
#include "PlimoTransport/ContactsAPI.h"
#include "PlimoTransport/GroupAdminAPI.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plimo {

// A resolved invite preview.
struct MockInvitePreview {
  struct Person {
    std::string id;
    std::string name;
    friend bool operator==(const Person&, const Person&) = default;
  };
  bool isGroup = false;
  std::string id;
  std::string name;
  bool verified = false;
  std::optional<std::string> description;
  std::int64_t members = 0;
  std::int64_t online = 0;
  bool alreadyMember = false;
  bool requiresApproval = false;
  bool requestPending = false;
  std::vector<Person> mutual;
  std::int64_t mutualCount = 0;
};

// One invite preview: ready, or a dead link when `ready` is none.
struct MockInvite {
  std::optional<MockInvitePreview> ready;
};

// The open comments pane of one post.
struct MockCommentsPane {
  std::string postID;
  std::string channelID;
  std::vector<ChannelCommentDTO> items;
  bool enabled = true;
  std::int64_t total = 0;
  bool loading = false;
  bool loadFailed = false;
  std::map<std::string, std::string> failed;  // lower-cased local comment id -> failure text
};

// One demo sticker pack of the table.
struct MockStickerPack {
  std::string title;
  std::optional<std::string> author;
  std::string kind;  // "sticker" or "emoji"
  std::vector<std::string> emoji;  // one sticker per emoji, in order
  bool added = false;
};

// The demo channel of the channel scenes, decoded. A piece that failed to
// decode is absent and leaves its property as it is.
struct MockChannelSetup {
  std::optional<std::pair<std::string, std::string>> focusPost;  // channel id, post id
  std::optional<std::vector<ChannelDTO>> channels;               // channelInfo, by their ids
  std::optional<std::vector<ChatThread>> channelThreads;         // replaces the channel rows
  std::optional<std::vector<ChannelPostDTO>> posts;              // the posts of "news"
  // "channel-long": all posts but the last first, the whole list 0.5 s later.
  bool lastPostLater = false;
  std::optional<MockCommentsPane> commentsPane;  // set also when none
  std::optional<ChannelDetailsDTO> details;
  ThreadID select;
};

}  // namespace plimo
