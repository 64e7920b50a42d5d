#pragma once

// The people around one user on a local test server, so the app can be tried
// on one machine: the user's phone, which signs the computer in by reading
// the pairing code off the screen as its camera would, and a contact with a
// phone of her own who greets a newly signed-in computer and answers every
// text. Both phones are phone doubles: they speak to the server like any
// client and share none of the computer's messenger code. The contact also
// picks up the calls that ring her and sends a test tone and picture
// (ContactCallAnswerer), with the computer's own media room client.
//
// Nothing runs on its own: the caller scans pictures with pairFrom() and
// gives the world its turns with step().

#include "Harness/TestServer.h"
#include "LocalWorld/ContactCallAnswerer.h"
#include "PhoneDouble/PhoneDouble.h"
#include "PhoneDouble/PhoneHistory.h"
#include "PhoneDouble/PhonePairing.h"
#include "PlimoTransport/WebSocketClient.h"

#include <QImage>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plimo::test {

struct LocalWorldPeople {
  std::string userId = "u-me";
  std::string userName = "Алексей";
  std::string contactId = "u-anna";
  std::string contactName = "Анна";
  // What the contact's phone sends in a call.
  ContactCallMedia contactMedia;
};

class LocalWorld {
 public:
  explicit LocalWorld(TestServer& server, LocalWorldPeople people = {});
  ~LocalWorld();

  const LocalWorldPeople& people() const { return people_; }

  // Makes both accounts with their phones, as contacts of each other; the
  // contact's phone takes calls.
  QCoro::Task<> seed();

  // Looks for a pairing code in `picture` (a grab of the screen); a code not
  // answered before is granted with a new computer session of the user.
  // True when it granted one.
  bool pairFrom(const QImage& picture);
  // The same for a code already read off the screen (its text); throws
  // when the phone cannot answer the offer.
  bool answerOffer(const std::string& offerText);

  // One turn: both phones take their messages, the user's phone backs up its
  // chats when they changed (with the deletions and reactions its live
  // connection heard, the user's groups and their keys), the contact greets
  // a computer signed in since the last greeting once its keys are
  // published, reads and answers each new text the user sent her (or calls
  // when it asks her to), and picks up or leaves a call. Her phone stays
  // connected all along, so she shows online.
  QCoro::Task<> step();

  // The account's keys, which the phone hands to every computer it signs in.
  const PhoneAccountKeys& accountKeys() const { return accountKeys_; }
  // The id of the backup the user's phone last stored on the server, and how
  // many messages it holds; nothing before the first.
  const std::optional<std::string>& backupId() const { return backupId_; }
  std::size_t backedUpMessages() const { return backedUp_; }
  // The chats of that backup as its header carries them ("threads",
  // "messages" by thread id); an empty object before the first.
  const Json& backedUpChats() const { return backedUpChats_; }

  // The contact's phone and her side of calls; only after seed().
  PhoneDouble& contact() { return *contact_; }
  // The user's own phone, which acts for the user where the computer is not
  // the one that did it (a channel post written on the way); only after
  // seed().
  PhoneDouble& phone() { return *phone_; }
  ContactCallAnswerer& contactCalls() { return *contactCalls_; }

  // The contact's answer to a text of the user; a sticker she answers with a
  // sticker of her pack.
  static std::string answerTo(const std::string& text);
  // The call a text of the user asks her for: one that begins with
  // «Позвони» (any case), a voice call, or a video call when it says
  // «видео»; nothing for any other text, which she answers.
  static std::optional<bool> callAsked(const std::string& text);
  static constexpr const char* kCallMe = "Позвони мне";
  static constexpr const char* kGreeting = "Привет! Это Анна. Напиши мне что-нибудь — я отвечу.";

  // Puts a sticker pack into the server's catalog, each sticker a picture
  // drawn here, for the user to find in the catalog and add.
  void addStickerPack();
  static constexpr const char* kStickerPackId = "a11ce000-0000-4000-8000-0000000000ca";
  static constexpr const char* kStickerPackTitle = "Котики Анны";
  // The user's phone adds her pack to the account, as the user did there:
  // every computer signed in finds it in its sticker panel.
  QCoro::Task<> addStickerPackForUser();
  // The pack's sticker ids, in pack order.
  static std::vector<std::string> stickerIds();

  // The contact publishes a story from a file's bytes, `kind` "image" or
  // "video" (with its length); the server tells the user's devices.
  QCoro::Task<> publishContactStory(QByteArray file, std::string mime, std::string fileName, std::string kind,
                                    std::optional<std::int64_t> durationMs = std::nullopt,
                                    std::optional<std::string> caption = std::nullopt);
  // The contact sends the user an attachment of `kind` (a round video, a
  // photo, ...): the file is sealed and uploaded by her phone as any client
  // does, and the message names it with `media`'s facts (size, length,
  // shape; its id, key and nonce are filled in here). Returns the blob id.
  QCoro::Task<std::string> sendContactAttachment(PayloadKind kind, QByteArray file, MediaPayload media,
                                                 std::string body = {});
  // The contact puts `emoji` on a message of the server's id `messageId`, or
  // takes hers back without one, from her phone's live connection as any
  // client does: in her chat with the user, or in the group `groupId`.
  QCoro::Task<> sendContactReaction(std::string messageId, std::optional<std::string> emoji,
                                    std::optional<std::string> groupId = std::nullopt);
  // The contact takes one of her stories down.
  QCoro::Task<> deleteContactStory(std::string itemId);
  // A picture for a story: a PNG drawn here, upright like a phone's screen.
  static QByteArray storyPicture();

  // What the world did, one line per event, for the console.
  std::function<void(const std::string&)> report = [](const std::string&) {};

  // The texts the contact has received from the user, oldest first.
  std::vector<std::string> textsFromUser() const;
  // Everything the contact has received from the user and could open, oldest
  // first: texts, attachments, polls.
  std::vector<MessagePayload> payloadsFromUser() const;
  // An attachment's content as the contact reads it: fetched by her phone
  // and decrypted with the key the message carried. Throws when either fails.
  QCoro::Task<Bytes> attachmentContent(MediaPayload media);

 private:
  QCoro::Task<> greetNewComputer();
  // Sends the user a message from her phone; false when the server refused
  // it because the user blocked her.
  QCoro::Task<bool> writeToUser(MessagePayload payload);
  // The user's phone picks up the group keys announced to it and looks up
  // the groups the user is in.
  QCoro::Task<> lookUpPhoneGroups(const std::vector<Json>& events);
  // Takes what reached the user's phone into its chats (the groups, the
  // messages, then the live events heard before they were fetched, and the
  // group keys) and stores a new backup of them when they changed.
  void backUpPhone(const std::vector<Json>& events);
  // Tells the user's devices that she read the chat.
  QCoro::Task<> markChatRead();
  // She calls the user, as a text asked her to; a call she cannot place
  // she says so in the chat.
  QCoro::Task<> callUser(bool video);

  TestServer& server_;
  LocalWorldPeople people_;
  std::unique_ptr<PhoneDouble> phone_;
  // The phone's live connection, which hears the reactions and deletions of
  // its chats (also the user's own, made on the computer), with its token to
  // open it again. It is in the user's pocket: idle, so it never shows the
  // user online.
  std::unique_ptr<WebSocketClient> phoneLive_;
  std::string phoneToken_;
  // The account's keys, handed to every computer the phone signs in.
  PhoneAccountKeys accountKeys_ = PhoneAccountKeys::generate();
  // The phone's chats as its backups carry them.
  PhoneHistory history_;
  std::size_t historyTaken_ = 0;
  std::size_t groupHistoryTaken_ = 0;
  // The user's groups as the phone last looked them up; none before.
  std::optional<std::vector<GroupSummaryDTO>> phoneGroups_;
  std::optional<std::string> backupId_;
  std::size_t backedUp_ = 0;
  Json backedUpChats_ = Json::object();
  std::unique_ptr<PhoneDouble> contact_;
  std::unique_ptr<ContactCallAnswerer> contactCalls_;
  // Her phone's live connection, with its token to open it again.
  std::unique_ptr<WebSocketClient> contactLive_;
  std::string contactToken_;
  std::set<std::string> answeredPairings_;
  std::set<std::string> answeredMessages_;  // by the message's client id
  // The computer session granted last and not greeted yet.
  std::optional<std::string> toGreet_;
  // How many of the contact's received messages were looked at.
  std::size_t handled_ = 0;
};

}  // namespace plimo::test
