#pragma once

// Value types held by the application state besides the data model's: the
// inspector's pages, the transient notice, the subjects of the report sheet,
// the comments pane, the stories strip and its slides, and the invite and
// channel-focus values of the link flow. Operations on them live with the
// slice that owns them (the report sheet's subjects: DirectoryStateReports.cpp).

#include "PlimoModels/ChatModels.h"
#include "PlimoModels/PlimoLink.h"
#include "PlimoModels/RawValue.h"
#include "PlimoTransport/ChannelsAPI.h"

#include <QColor>
#include <QUuid>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plimo {

// The page of the chat inspector; its raw value is the page title.
enum class InspectorMode { info, media, files, music, participants, nowPlaying, joinRequests, groupReports };

template <>
struct RawValues<InspectorMode> {
  static constexpr std::array<std::string_view, 8> texts{
      "Инфо", "Медиа", "Файлы", "Музыка", "Участники", "Сейчас играет", "Заявки на вступление", "Жалобы"};
};

// The three pages that the inspector's header shows as sub-pages.
constexpr bool isSubpage(InspectorMode mode) {
  return mode == InspectorMode::nowPlaying || mode == InspectorMode::joinRequests ||
         mode == InspectorMode::groupReports;
}

// A transient notice over the window.
struct Toast {
  QUuid id = QUuid::createUuid();
  std::string title;
  std::optional<std::string> subtitle{};
  // Something went wrong: the notice shows a warning mark, not a check mark.
  bool problem = false;
  // Work under way: the notice shows a clock and stays until the notice of
  // its outcome takes its place.
  bool working = false;

  friend bool operator==(const Toast&, const Toast&) = default;
};

// The subject of the report sheet and of the block confirmation.
struct ReportTarget {
  QUuid id = QUuid::createUuid();
  std::string userID;
  std::string name;
  std::optional<ChatMessage> message{};
  std::optional<std::string> groupID{};
  std::optional<std::string> groupName{};
  bool blockByDefault = false;

  // Reporting or blocking a person.
  static ReportTarget person(const std::string& userID, const std::string& name);
  // The block confirmation's "block and report": the same person, blocking on.
  static ReportTarget blockingAndReporting(const ReportTarget& confirmation);
  // Reporting a group as a whole.
  static ReportTarget group(const std::string& groupID, const std::string& title);
  // Reporting one message of `chat`; `senderName` is the sender's display
  // name in a group.
  static ReportTarget ofMessage(const ChatMessage& message, const ChatThread& chat,
                                const std::optional<std::string>& senderName);

  friend bool operator==(const ReportTarget&, const ReportTarget&) = default;
};

// The open comments pane of one channel post.
struct CommentsPane {
  std::string postID;     // lower-cased
  std::string channelID;  // lower-cased
  std::vector<ChannelCommentDTO> items{};
  bool enabled = true;
  std::int64_t total = 0;
  bool loading = true;
  bool loadFailed = false;
  std::map<std::string, std::string> failed{};  // pending comment id -> reason shown under it
};

// One entry of the stories strip.
struct StoryPerson {
  std::string id;
  std::string name;
  bool hasUnseen = false;
  bool isMe = false;

  friend bool operator==(const StoryPerson&, const StoryPerson&) = default;
};

// One story slide.
struct StoryItem {
  enum class Kind { photo, video, text };

  std::string id;
  Kind kind = Kind::photo;
  Date createdAt{};
  std::optional<std::string> caption{};
  std::optional<std::string> text{};
  QColor background{};
  double duration = 5;  // seconds
  bool viewed = false;
  std::optional<std::int64_t> viewCount{};
  std::optional<std::string> fileURL{};
  std::optional<std::string> mediaHash{};
  bool isVideo = false;
  std::optional<std::string> myReaction{};
  std::optional<std::string> music{};
};

// The last-message line of one chat-list row.
struct RowPreview {
  std::optional<std::string> icon{};    // symbol name; none for text
  std::optional<std::string> author{};  // group rows only
  std::string text;
  std::optional<DeliveryState> tick{};  // the user's own last message only

  friend bool operator==(const RowPreview&, const RowPreview&) = default;
};

// The channel post to bring into view after a post link was opened.
struct ChannelFocus {
  std::string channelID;  // lower-cased
  std::string postID;     // lower-cased

  friend bool operator==(const ChannelFocus&, const ChannelFocus&) = default;
};

// The invite the invite sheet shows; a new id for every opening, so the same
// link opened twice presents the sheet anew.
struct InviteTarget {
  QUuid id = QUuid::createUuid();
  PlimoLink link;

  friend bool operator==(const InviteTarget& a, const InviteTarget& b) { return a.id == b.id && a.link == b.link; }
};

// A resolved group or channel invite.
struct InvitePreview {
  struct Person {
    std::string id;
    std::string name;
    std::optional<std::string> avatarHash{};
    friend bool operator==(const Person&, const Person&) = default;
  };

  bool isGroup = false;
  std::string id{};
  std::string name{};
  std::optional<std::string> avatarHash{};
  bool verified = false;
  std::optional<std::string> description{};
  std::int64_t members = 0;
  std::int64_t online = 0;
  bool alreadyMember = false;
  bool requiresApproval = false;
  bool requestPending = false;
  std::vector<Person> mutual{};
  std::int64_t mutualCount = 0;

  friend bool operator==(const InvitePreview&, const InvitePreview&) = default;
};

// The load state of one invite: resolved, refused by the server (dead), or
// not resolvable for any other reason (offline; a retry may succeed).
struct InviteLoad {
  struct Dead {
    friend bool operator==(const Dead&, const Dead&) = default;
  };
  struct Offline {
    friend bool operator==(const Offline&, const Offline&) = default;
  };
  std::variant<InvitePreview, Dead, Offline> state;

  friend bool operator==(const InviteLoad&, const InviteLoad&) = default;
};

}  // namespace plimo
