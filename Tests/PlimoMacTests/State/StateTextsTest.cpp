// Message previews, reply quotes, error phrases and the comparison key of a
// message.

#include "PlimoMac/Engine/DirectMessengerError.h"
#include "PlimoMac/Engine/GroupMessenger.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Stickers/StickerFiles.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoModels/Stickers.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/APIError.h"

#include <gtest/gtest.h>

using namespace plimo;

namespace {

// Checks the strings that AppState's static functions make from messages and errors, without
// creating an AppState. The builders fill in only what a case needs, and tables pair each input
// with the exact text expected for previews and server errors. Quotes and shape keys are compared
// field by field or as whole strings. Errors without a fixed wording here are held to looser
// rules, such as containing a word or not being empty.
ChatMessage withKind(MessageKind kind, std::string body) {
  ChatMessage m;
  m.id = MessageID("srv:1");
  m.threadID = ThreadID("peer:u");
  m.kind = kind;
  m.body = std::move(body);
  return m;
}

ChatMessage withMedia(MessageKind kind, std::optional<std::string> fileName) {
  // With no body text, the file name is the only content a preview could show, so the rows built
  // here isolate the choice between the name and "Файл".
  ChatMessage m = withKind(kind, "");
  MediaRef media;
  media.blobID = "b";
  media.fileName = std::move(fileName);
  m.media = media;
  return m;
}

ChatMessage withPoll(std::string question) {
  // The question is needed twice: this call copies it for the body, and the later move gives it to
  // the poll. The copy must therefore come first.
  ChatMessage m = withKind(MessageKind::text, question);
  ChatPoll poll;
  poll.pollID = "p1";
  poll.question = std::move(question);
  m.poll = poll;
  return m;
}

}  // namespace

TEST(StateTexts, PreviewByKindAndContent) {
  const std::string origin = StickerFiles::origin();
  const std::string sticker = StickerMessage::build("2f6f5d3c-1b9e-4b1a-9d3e-6a8b7c5d4e3f", std::string("😀"),
                                                    "8e7d6c5b-4a39-4827-9615-0a1b2c3d4e5f", false, origin);
  // Surrounding text must survive decoding: only the encoded part turns into its emoji, giving "ok
  // 🙂".
  const std::string packEmoji = "ok " + PackEmoji::encode("2f6f5d3c-1b9e-4b1a-9d3e-6a8b7c5d4e3f", std::string("🙂"));
  const std::string track = MusicLink::trackBody("tok_1", {}, "Song", std::string("Band"), true, 185000);

  // Rows of kind text differ only in content, yet lead to poll, invite, track, sticker and plain
  // previews, so recognition must work on the message and not on its kind. The post link guards
  // against treating every plimo link as an invite. The poll rows show that the question is
  // trimmed and that a blank one becomes "Опрос".
  const std::vector<std::pair<ChatMessage, std::string>> cases = {
      {withPoll("  Куда идём?\n"), "Куда идём?"},
      {withPoll(" \n "), "Опрос"},
      {withKind(MessageKind::text, "join plimo://channel-invite/T0k_-x now"), "Приглашение в канал"},
      {withKind(MessageKind::text, "join plimo://group-invite/Ab_9-x?v=1&k=KEY"), "Приглашение в группу"},
      {withKind(MessageKind::text, track), MusicLink::parse(track)->listPreview()},
      {withKind(MessageKind::text, sticker), "Стикер"},
      {withKind(MessageKind::text, packEmoji), "ok 🙂"},
      {withKind(MessageKind::text, "plimo://channel/news/post/p1"), "plimo://channel/news/post/p1"},
      {withKind(MessageKind::text, "просто текст"), "просто текст"},
      {withKind(MessageKind::voice, "ignored"), "Голосовое сообщение"},
      {withKind(MessageKind::image, ""), "Фото"},
      {withKind(MessageKind::image, "подпись"), "подпись"},
      {withKind(MessageKind::file, "x"), "Файл"},
      {withMedia(MessageKind::file, std::nullopt), "Файл"},
      {withMedia(MessageKind::file, std::string("report.pdf")), "report.pdf"},
      {withKind(MessageKind::videoCircle, ""), "Видеосообщение"},
      {withKind(MessageKind::audioTrack, "🎵 трек"), "🎵 трек"},
      {withKind(MessageKind::playlistCard, "card"), "card"},
      {withKind(MessageKind::system, "Вы вступили по ссылке"), "Вы вступили по ссылке"},
  };
  // The loop does not stop at a mismatch, and the body is printed to show which row failed.
  for (const auto& [message, expected] : cases)
    EXPECT_EQ(AppState::preview(message), expected) << message.body;
}

TEST(StateTexts, ReplyQuoteKeepsWholeCharactersUpTo120) {
  // 119 letters, then a family emoji of several code points joined by ZWJ:
  // the 120th character must come whole, not cut inside.
  const std::string family = "👨‍👩‍👧‍👦";
  // There are 124 visible characters here, and the last four must go. Counting code points instead
  // would keep only the first of the family's seven.
  ChatMessage m = withKind(MessageKind::text, std::string(119, 'a') + family + "tail");
  m.id = MessageID("srv:42");
  // Ownership is what the reply reports as authorIsSenderOfThisMessage, so it has to be set before
  // the payload is built.
  m.isMine = true;
  const ReplyPayload reply = AppState::replyPayload(m);
  EXPECT_EQ(reply.toMessageId, "srv:42");
  EXPECT_EQ(reply.previewBody, std::string(119, 'a') + family);
  EXPECT_EQ(graphemeCount(reply.previewBody), 120u);
  EXPECT_EQ(reply.previewKind, "text");
  EXPECT_TRUE(reply.authorIsSenderOfThisMessage);
  EXPECT_FALSE(reply.authorName);

  // withPoll leaves the kind at text, so the quote must look at the poll before the kind.
  EXPECT_EQ(AppState::replyPayload(withPoll("q")).previewKind, "poll");
  EXPECT_EQ(AppState::replyPayload(withKind(MessageKind::videoCircle, "")).previewKind, "videoCircle");
  EXPECT_EQ(AppState::replyPayload(withKind(MessageKind::voice, "")).previewBody, "Голосовое сообщение");
}

TEST(StateTexts, DescribesEngineAndServerErrors) {
  using Kind = DirectMessengerError::Kind;
  EXPECT_EQ(AppState::describe(DirectMessengerError(Kind::notRegistered)),
            "этот компьютер ещё не зарегистрирован как устройство");
  EXPECT_EQ(AppState::describe(DirectMessengerError(Kind::badBundle)),
            "ключи одного из устройств не прошли проверку (подробности в журнале)");
  EXPECT_EQ(AppState::describe(DirectMessengerError(Kind::peerNeedsUpdate)), "собеседнику нужно обновить Plimo");

  // Only a "detail" key in a JSON object extends the phrase. The value {"limit":10} is not a
  // string and appears as JSON text, while bodies that are not such objects, the empty one
  // included, give the bare status.
  const std::vector<std::pair<std::string, std::string>> statuses = {
      {R"({"detail":"слишком большой"})", "ошибка сервера 413 — слишком большой"},
      {"<html>Payload Too Large</html>", "ошибка сервера 413"},
      {R"(["detail"])", "ошибка сервера 413"},
      {R"({"error":"x"})", "ошибка сервера 413"},
      {R"({"detail":{"limit":10}})", R"(ошибка сервера 413 — {"limit":10})"},
      {"", "ошибка сервера 413"},
  };
  for (const auto& [body, phrase] : statuses) EXPECT_EQ(AppState::describe(APIError::badStatus(413, body)), phrase);

  // Anything else gets a stable text that names the error.
  EXPECT_NE(AppState::describe(APIError::transport("refused")).find("transport"), std::string::npos);
  // Only the presence of a text is required, so the wording for this failure can change without
  // touching the test.
  EXPECT_FALSE(AppState::describe(GroupMessenger::Failure(GroupMessenger::Failure::Kind::keyMissing)).empty());
}

TEST(StateTexts, ShapeJoinsAuthorSenderKindAndWholeSeconds) {
  ChatMessage mine = withKind(MessageKind::voice, "");
  mine.isMine = true;
  // The key holds whole seconds, so 1.9 and 1.0 would give the same last field. The empty second
  // field comes from the unset sender.
  mine.sentAt = Date::sinceUnixEpoch(1.9);
  EXPECT_EQ(AppState::shape(mine), "true||voice|1");

  ChatMessage theirs = withPoll("q");
  // Mixed case in the id must come out as lower case; the poll does not change the kind field,
  // which stays "text".
  theirs.senderID = UserID("ABC-Def");
  theirs.sentAt = Date::sinceUnixEpoch(1'790'000'000.75);
  EXPECT_EQ(AppState::shape(theirs), "false|abc-def|text|1790000000");

  ChatMessage early = withKind(MessageKind::text, "");
  // A negative time shows the direction of the cut: -1.5 becomes -1, towards zero.
  early.sentAt = Date::sinceUnixEpoch(-1.5);
  EXPECT_EQ(AppState::shape(early), "false||text|-1");
}
