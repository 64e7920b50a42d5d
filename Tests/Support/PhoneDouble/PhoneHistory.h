#pragma once

// The phone's own copy of the user's chats, as its backups carry them: the
// one-to-one chats and notes (a contact's messages, the copies of what the
// user's other devices sent, their notes) and the groups the user is in, with
// their messages (a group message reaches every member device, the phone's
// too) and the group keys the phone holds; with edits and deletions applied,
// and the reactions on each message. Deletions for everyone and reactions
// travel as live events rather than as messages (the user's own, made on
// another device, reach the phone as their echo): the phone applies those
// too, so its backup never brings back what was deleted nor loses what was
// reacted. A group the user left is no longer the phone's either. Messages
// keep the ids the server gave them ("srv:" and the server's message id),
// which every device of the user gives them too, so a restore into a store
// that already holds some never doubles them.

#include "PhoneDouble/PhoneDouble.h"
#include "PlimoModels/Json.h"
#include "PlimoTransport/GroupAdminAPI.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plimo::test {

class PhoneHistory {
 public:
  explicit PhoneHistory(std::string selfUserId);

  // The title the phone shows for a person's chat (the phone's address book).
  void nameChat(const std::string& userId, std::string title);

  // Takes one message that reached the phone; true when a chat changed.
  bool take(const PhoneDouble::Received& received);
  // The same for a group message the phone opened.
  bool take(const PhoneDouble::GroupReceived& received);
  // The groups the user is in, as the server lists them: a chat for each,
  // named as the group is; the chat of a group no longer listed goes. True
  // when a chat came, went or was renamed.
  bool takeGroups(const std::vector<GroupSummaryDTO>& groups);
  // The group keys the phone holds; true when they changed.
  bool takeGroupKeys(const std::map<std::string, std::map<std::int64_t, std::string>>& keys);
  // Takes one frame of the phone's live connection: a reaction set or taken
  // back, or a message deleted for everyone, by anyone in the chat; other
  // frames change nothing. True when a chat changed.
  bool takeEvent(const Json& frame);

  // The chat snapshot a backup's header carries under "store".
  Json snapshot() const;
  std::size_t messageCount() const;

 private:
  struct Entry {
    std::string id;
    std::string cid;
    std::int64_t sentAtMs = 0;
    bool isMine = false;
    std::string authorId;
    MessagePayload payload{PayloadKind::text, {}, {}, {}, {}, {}, {}, {}, {}, false};
    std::map<std::string, std::string> reactionByUser;  // one emoji per user id
  };
  struct Chat {
    std::string title;
    bool isGroup = false;
    std::vector<Entry> messages;  // in arrival order
  };

  bool takeMessage(const std::string& threadId, Entry entry);
  bool change(const std::string& threadId, const MessagePayload& edit);
  Chat& chat(const std::string& threadId);
  // The message of `threadId` under the server's id, or null.
  Entry* held(const std::string& threadId, const std::string& serverId);

  std::string self_;
  std::map<std::string, std::string> titles_;
  std::map<std::string, std::string> groupNames_;  // by group id
  std::map<std::string, Chat> chats_;               // by thread id
  std::map<std::string, std::map<std::int64_t, std::string>> groupKeys_;
};

}  // namespace plimo::test
