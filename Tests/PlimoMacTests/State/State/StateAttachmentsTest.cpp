// Local files as attachment messages, uploaded to the test server: the album
// of pictures, documents and pictures that do not decode, files that cannot
// be read or are too large, recordings, and what the server holds (only
// ciphertext that opens to the file's bytes under the payload's key).

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PlimoCrypto/BlobCipher.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Uuid.h"
#include "PlimoTransport/APIClient.h"
#include "Support/StateWorld.h"

#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

using namespace plimo;
using namespace plimo::test;

namespace {

// Drives the sending state of a signed-in app against a test server and compares three results:
// the payloads recorded in world.engine->sent, the messages shown in the chat, and the blobs the
// server stores. Tests write real files into the world's folder, pass their paths to the app, wait
// for the engine to record a send, then download the blob and decrypt it with the payload's own
// key. The server address and device token must exist before the world boots. Later tests reverse
// the direction: a blob is uploaded as a peer would do it, and the app then forwards or saves the
// message.
class Attachments : public ::testing::Test {
 protected:
  Attachments() : me(server.createAccount("me-user")) {
    // The address has to be in place before the boot below, since the app starts with whatever
    // configuration the world holds at that moment.
    world.server = ServerConfig(server.apiBase(), server.wsURL());
    state = &world.bootSignedIn("me-user", me.token);
  }

  // Writes the bytes under the world's folder and returns the full path. The local QFile closes
  // when it goes out of scope, so the content is flushed before the caller uses the path.
  std::string file(const std::string& name, const Bytes& bytes) const {
    const std::string path = (world.folder.path() / name).string();
    QFile out(QString::fromStdString(path));
    out.open(QIODevice::WriteOnly);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
  }
  // Encodes a one-colour image. The format is passed explicitly, so the encoding follows that
  // argument rather than the file's extension; the fill is needed because a new QImage holds
  // uninitialised pixels.
  std::string picture(const std::string& name, int width, int height, const char* format) const {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const std::string path = (world.folder.path() / name).string();
    image.save(QString::fromStdString(path), format);
    return path;
  }
  // Reads a whole file. A path that does not exist gives empty bytes, which lets a test poll this
  // until a file appears with the expected content.
  static Bytes contentOf(const std::string& path) {
    QFile in(QString::fromStdString(path));
    in.open(QIODevice::ReadOnly);
    const QByteArray data = in.readAll();
    return Bytes(data.begin(), data.end());
  }

  // Waits for at least n sends, not exactly n, so a test that forbids extra sends must check the
  // size itself afterwards.
  bool sentCount(std::size_t n) {
    return waitUntil([&] { return world.engine->sent.size() >= n; }, 15000);
  }

  // What the server holds for a payload's blob, opened with its key.
  Bytes opened(const MediaPayload& media) {
    // A separate network manager and client are used, so the bytes come from the server and not
    // from the app's media cache.
    QNetworkAccessManager network;
    APIClient api(ServerConfig(server.apiBase(), server.wsURL()), &network);
    api.setDeviceToken(me.token);
    const Bytes blob = await(api.download("attachments/" + media.id));
    // byteSize counts the plaintext, while the blob carries a 16-byte tag as well: a 3-byte text
    // is stored as 19 bytes.
    EXPECT_EQ(static_cast<std::int64_t>(blob.size()), media.byteSize + 16);  // the tag follows the ciphertext
    return BlobCipher::decryptAttachment(blob, media.keyB64(), media.ivB64());
  }

  // The order of these members matters. The account is created from the server, so the server
  // comes first; destruction runs in reverse, so the world goes away while the server still
  // exists.
  TestServer server;
  TestDevice me;
  StateWorld world;
  // Points at the state that the world owns, so it must not be used after the world has dropped or
  // replaced that state.
  AppState* state = nullptr;
  const ThreadID chat{"peer:anna"};
};

}  // namespace

TEST_F(Attachments, PicturesGoAsOneAlbumWhoseBlobsOpenToTheFiles) {
  // The two pictures differ in format and in both dimensions, so payloads that were swapped or
  // mixed up would fail the checks below.
  const std::string first = picture("a.png", 3, 2, "PNG");
  const std::string second = picture("b.jpg", 4, 5, "JPEG");
  const ChatMessage replied = message("srv:m1", "peer:anna", 100, false, "фото?");
  state->upsertLive({AppState::Incoming{replied, std::string("Анна"), std::nullopt}}, true);

  state->sending()->sendFiles({first, second}, chat, replied);
  ASSERT_TRUE(sentCount(2));
  const auto& sent = world.engine->sent;
  // The wait above accepts more than two sends, so the exact count is checked separately before
  // indexing.
  ASSERT_EQ(sent.size(), 2u);
  const MessagePayload& a = sent[0].payload;
  const MessagePayload& b = sent[1].payload;
  ASSERT_TRUE(a.albumId);
  // The album id is the fixed prefix followed by at least 16 decimal digits and nothing else,
  // because regex_match has to cover the whole string.
  EXPECT_TRUE(std::regex_match(*a.albumId, std::regex("album-[0-9]{16,}")));
  EXPECT_EQ(b.albumId, a.albumId);
  EXPECT_EQ(sent[0].contentType, "image_album");
  // Only the first carries the reply.
  ASSERT_TRUE(a.reply);
  EXPECT_EQ(a.reply->toMessageId, "srv:m1");
  EXPECT_FALSE(b.reply);

  // Pairs each payload with its source file and the values expected from it, so both pass through
  // the same checks; the first tuple, for example, expects a 3 by 2 PNG.
  for (const auto& [payload, path, mime, w, h] :
       {std::tuple{a, first, "image/png", 3, 2}, std::tuple{b, second, "image/jpeg", 4, 5}}) {
    EXPECT_EQ(payload.kind, PayloadKind::image);
    EXPECT_EQ(payload.body, "");
    ASSERT_TRUE(payload.cid);
    // Parsing the id and writing it back in lower case must give the same text, which proves that
    // it is a UUID already in lower case.
    EXPECT_EQ(Uuid::parse(*payload.cid)->lowercased(), *payload.cid);
    ASSERT_TRUE(payload.media);
    EXPECT_EQ(payload.media->mime, mime);
    EXPECT_EQ(payload.media->width, w);
    EXPECT_EQ(payload.media->height, h);
    EXPECT_FALSE(payload.media->durationMs);
    EXPECT_EQ(payload.media->key.size(), 32u);
    EXPECT_EQ(payload.media->iv.size(), 12u);
    EXPECT_EQ(payload.media->byteSize, static_cast<std::int64_t>(contentOf(path).size()));
    EXPECT_EQ(opened(*payload.media), contentOf(path));
  }

  // The chat shows both as pictures of one album, in the files' order.
  ASSERT_TRUE(waitUntil([&] { return shownMessages(*state, chat).size() == 3; }));
  // Index 0 is the replied message inserted at the top of the test, so the album starts at index
  // 1.
  const auto& shown = shownMessages(*state, chat);
  EXPECT_EQ(shown[1].kind, MessageKind::image);
  EXPECT_EQ(shown[1].albumID, a.albumId);
  EXPECT_EQ(shown[1].replyToID, "srv:m1");
  EXPECT_EQ(shown[2].albumID, a.albumId);
  EXPECT_FALSE(shown[2].replyToID);
}

TEST_F(Attachments, OtherFilesGoOneByOneInOrderAndUnreadableOnesAreLeftOutWithANotice) {
  const std::string notes = file("notes.txt", Bytes{'h', 'i', '\n'});
  // The path is built but no file is created there, so reading it fails.
  const std::string missing = (world.folder.path() / "missing.pdf").string();
  // The extension says PNG and the first four bytes agree, but the rest is no image. The type
  // therefore stays image/png while the kind falls back to a document.
  const std::string broken = file("broken.png", Bytes{0x89, 'P', 'N', 'G', 0, 1, 2});
  const std::string clip = file("clip.webm", Bytes(64, 7));
  const std::string photo = picture("photo.png", 2, 2, "PNG");

  state->sending()->sendFiles({notes, missing, broken, clip, photo}, chat);
  // The batch goes out in order, so once its last file (the photo) is sent
  // nothing of it is still to come.
  ASSERT_TRUE(waitUntil([&] {
    const auto& sent = world.engine->sent;
    return !sent.empty() && sent.back().payload.kind == PayloadKind::image;
  }, 15000));
  const auto& sent = world.engine->sent;
  // Five paths went in and one could not be read, which leaves four sends; the failure does not
  // stop the files after it.
  ASSERT_EQ(sent.size(), 4u);

  struct Expected {
    PayloadKind kind;
    std::string body;
    std::string mime;
    std::string path;
  };
  // A picture that does not decode is a document; a video that is not
  // MPEG-4 goes as a document of its own type; a mix is never an album.
  const std::vector<Expected> expected{{PayloadKind::file, "notes.txt", "text/plain", notes},
                                       {PayloadKind::file, "broken.png", "image/png", broken},
                                       {PayloadKind::file, "clip.webm", "video/webm", clip},
                                       {PayloadKind::image, "", "image/png", photo}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    const MessagePayload& p = sent[i].payload;
    EXPECT_EQ(p.kind, expected[i].kind);
    // A document carries its file name as the body, while a picture has an empty body, so the name
    // is expected for the first three entries.
    EXPECT_EQ(p.body, expected[i].body);
    EXPECT_FALSE(p.albumId);
    ASSERT_TRUE(p.media);
    EXPECT_EQ(p.media->mime, expected[i].mime);
    EXPECT_EQ(opened(*p.media), contentOf(expected[i].path));
  }
  const auto& shown = shownMessages(*state, chat);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].body, "notes.txt");
  ASSERT_TRUE(shown[0].media);
  EXPECT_EQ(shown[0].media->fileName, "notes.txt");
  EXPECT_EQ(shown[1].body, "broken.png");
  EXPECT_EQ(shown[2].body, "clip.webm");
  EXPECT_EQ(shown[3].kind, MessageKind::image);
  // The file that could not be read is named, not dropped in silence.
  ASSERT_TRUE(state->navigation()->toast());
  EXPECT_EQ(state->navigation()->toast()->title, "Файл не отправлен");
  EXPECT_EQ(state->navigation()->toast()->subtitle, "Не удалось прочитать «missing.pdf».");
}

// The blob is made from the copy staged in the media cache, read back from
// there; the sender never downloads what it sent: the same file stands under
// the blob's id once the message is confirmed.
TEST_F(Attachments, ASentFileGoesOutFromItsStagedCopyAndStandsUnderTheBlobID) {
  // That is 3 * 1,048,576 + 5 = 3,145,733 bytes. Random content makes a lost, repeated or
  // misplaced part show up in the comparison.
  const Bytes content = crypto::randomBytes((3 << 20) + 5);
  const std::string path = file("отчёт.pdf", content);
  state->sending()->sendFile(path, chat);
  ASSERT_TRUE(sentCount(1));
  const MessagePayload& payload = world.engine->sent[0].payload;
  ASSERT_TRUE(payload.media);
  EXPECT_EQ(payload.media->byteSize, static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(opened(*payload.media), content);

  ASSERT_TRUE(waitUntil([&] {
    const auto& shown = shownMessages(*state, chat);
    return shown.size() == 1 && shown[0].state == DeliveryState::sent;
  }, 15000));
  // Takes a copy of the message, so the checks below do not depend on a list that the state may
  // still change.
  const ChatMessage sent = shownMessages(*state, chat).at(0);
  ASSERT_TRUE(sent.media);
  EXPECT_EQ(sent.media->blobID, payload.media->id);
  // Asks the loader for a file it already has under the blob id. A missing entry would mean the
  // sender had to fetch its own upload.
  const std::optional<QString> cached = state->mediaLoader().knownFile(sent.media->blobID);
  ASSERT_TRUE(cached);
  EXPECT_EQ(contentOf(cached->toStdString()), content);
}

TEST_F(Attachments, AFileOverTheLimitIsRefusedWithANoticeAndNothingIsRead) {
  const std::string big = (world.folder.path() / "huge.bin").string();
  QFile sparse(QString::fromStdString(big));
  ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
  // Sets the length without writing any content, which gives the smallest size that is refused:
  // the limit plus one byte.
  ASSERT_TRUE(sparse.resize(SendingState::kAttachmentLimitBytes + 1));
  sparse.close();

  state->sending()->sendFile(big, chat);
  ASSERT_TRUE(waitUntil([&] { return state->navigation()->toast().has_value(); }));
  EXPECT_EQ(state->navigation()->toast()->title, "Файл слишком большой");
  EXPECT_EQ(state->navigation()->toast()->subtitle, "«huge.bin» больше 1 ГБ — такие файлы отправить нельзя.");
  EXPECT_TRUE(world.engine->sent.empty());
  // The refusal comes before a local message is made, so the chat does not even get a message
  // list.
  EXPECT_FALSE(state->messageState()->hasMessageList(chat));
}

TEST_F(Attachments, RecordingsKeepTheirLengthAndLevelsAndAreDeletedOnceRead) {
  const std::string voice = file("voice.m4a", Bytes(300, 1));
  const std::string circle = file("circle.mp4", Bytes(500, 2));
  // The middle level is not a number on purpose. It has to arrive as 0, so the expected waveform
  // is 0.25, 0, 1.0 and keeps its three entries.
  state->sending()->sendVoice(voice, 4200, {0.25, std::nan(""), 1.0}, chat);
  // Waiting here before the second recording is sent fixes the order: index 0 is the voice message
  // and index 1 the circle.
  ASSERT_TRUE(sentCount(1));
  state->sending()->sendVideoCircle(circle, 9000, chat);
  ASSERT_TRUE(sentCount(2));
  // Both sources are already gone once the sends are recorded, so a caller must not expect a
  // recording to survive sending.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(voice)));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(circle)));

  const MessagePayload& v = world.engine->sent[0].payload;
  EXPECT_EQ(v.kind, PayloadKind::voice);
  ASSERT_TRUE(v.media);
  EXPECT_EQ(v.media->mime, "audio/mp4");
  EXPECT_EQ(v.media->durationMs, 4200);
  EXPECT_EQ(v.media->waveform, (std::vector<double>{0.25, 0, 1.0}));
  EXPECT_FALSE(v.media->width);
  EXPECT_EQ(opened(*v.media), Bytes(300, 1));

  const MessagePayload& c = world.engine->sent[1].payload;
  EXPECT_EQ(c.kind, PayloadKind::videoCircle);
  ASSERT_TRUE(c.media);
  EXPECT_EQ(c.media->mime, "video/mp4");
  EXPECT_EQ(c.media->durationMs, 9000);
  // The file is 500 identical bytes and no real video, so the 480 by 480 size cannot have been
  // read from it; it is the same for a circle whatever the content.
  EXPECT_EQ(c.media->width, 480);
  EXPECT_EQ(c.media->height, 480);
  EXPECT_FALSE(c.media->waveform);

  const auto& shown = shownMessages(*state, chat);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, MessageKind::voice);
  EXPECT_EQ(shown[1].kind, MessageKind::videoCircle);
}

TEST(AttachmentsWithoutServer, AnUploadThatCannotReachTheServerWaitsAndGoesOutAfterARestart) {
  // This test does not use the fixture, because the fixture boots the world with the server's
  // address already set.
  TestServer server;
  const TestDevice me = server.createAccount("me-user");
  StateWorld world;  // no server at first: every request fails at once
  AppState* state = &world.bootSignedIn("me-user", me.token);
  const ThreadID chat("peer:anna");
  const std::string path = (world.folder.path() / "doc.pdf").string();
  const QByteArray content("%PDF-1.4 отчёт");
  {
    // The inner block closes the file, and so flushes it, before its path is handed to the app.
    QFile out(QString::fromStdString(path));
    out.open(QIODevice::WriteOnly);
    out.write(content);
  }

  state->sending()->sendFile(path, chat);
  ASSERT_TRUE(waitUntil([&] { return shownMessages(*state, chat).size() == 1; }));
  // A copy is kept because its client id is compared after the restart, when state points to a
  // different object.
  const ChatMessage waiting = shownMessages(*state, chat).at(0);
  // The staged copy in the media cache is what goes out later.
  const QString staged = QString::fromStdString((world.folder.path() / "media").string()) + "/" +
                         QString::fromStdString(waiting.id.rawValue()) + ".pdf";
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(staged); }));
  world.settle();
  // A server that cannot be reached is no final failure: the message stays in the sending state,
  // with no error for the user and nothing handed to the engine.
  EXPECT_EQ(shownMessages(*state, chat).at(0).state, DeliveryState::sending);
  EXPECT_TRUE(world.engine->sent.empty());
  EXPECT_FALSE(state->sending()->sendError());
  // With the original gone, the upload after the restart can succeed only from the staged copy.
  QFile::remove(QString::fromStdString(path));

  // The next start reaches the server: uploaded from the staged copy, sent once.
  world.quit();
  world.server = ServerConfig(server.apiBase(), server.wsURL());
  // No token is passed this time, so the session has to come from what the first run stored. The
  // address must be set before this call.
  state = &world.make();
  ASSERT_TRUE(waitUntil([&] { return world.engine->sent.size() == 1; }, 15000));
  const MessagePayload& payload = world.engine->sent[0].payload;
  // The client id is the one from the first run: the waiting message is resumed, not created
  // again.
  EXPECT_EQ(payload.cid, waiting.clientMessageID);
  ASSERT_TRUE(payload.media);
  QNetworkAccessManager network;
  APIClient api(ServerConfig(server.apiBase(), server.wsURL()), &network);
  api.setDeviceToken(me.token);
  const Bytes blob = await(api.download("attachments/" + payload.media->id));
  EXPECT_EQ(BlobCipher::decryptAttachment(blob, payload.media->keyB64(), payload.media->ivB64()),
            Bytes(content.begin(), content.end()));
  ASSERT_TRUE(waitUntil([&] { return shownMessages(*state, chat).at(0).state == DeliveryState::sent; }));
  EXPECT_TRUE(state->store()->listOutgoing().empty());
}

TEST_F(Attachments, AnUploadTheServerRefusesForGoodMarksTheMessageFailed) {
  // A 413 answer is treated as final, unlike the unreachable server in the test above: the message
  // becomes failed instead of waiting for another start.
  server.injectFault("POST", "/v1/attachments", 413, R"({"detail":"слишком большой"})");
  state->sending()->sendFile(file("big.bin", Bytes(64, 7)), chat);
  ASSERT_TRUE(waitUntil([&] {
    const auto& list = shownMessages(*state, chat);
    return list.size() == 1 && list[0].state == DeliveryState::failed;
  }, 15000));
  EXPECT_TRUE(world.engine->sent.empty());
  // The text shown to the user joins the status code with the detail field of the server's JSON
  // answer.
  EXPECT_EQ(state->sending()->sendError(), std::string("Не удалось отправить: ошибка сервера 413 — слишком большой"));
}

namespace {

// A received attachment: `bytes` encrypted and uploaded as a peer would, and
// the message that refers to it (not downloaded here yet).
ChatMessage receivedAttachment(const TestServer& server, const TestDevice& me, const std::string& id,
                               MessageKind kind, const Bytes& bytes, MediaRef media) {
  QNetworkAccessManager network;
  APIClient api(ServerConfig(server.apiBase(), server.wsURL()), &network);
  api.setDeviceToken(me.token);
  // Encryption creates the key and IV itself and returns them beside the blob; they travel in the
  // message, while the server receives just the blob.
  const BlobCipher::EncryptedAttachment sealed = BlobCipher::encryptAttachment(bytes);
  // The server assigns the blob id, so the upload must finish before the reference is complete.
  // The caller supplies the type, name, length and levels, and the rest is filled in here.
  media.blobID = await(api.uploadAttachment(sealed.blob));
  media.keyB64 = base64Encode(sealed.key);
  media.ivB64 = base64Encode(sealed.iv);
  media.byteSize = static_cast<std::int64_t>(bytes.size());
  ChatMessage m = message(id, "peer:bob", 100, false, "", std::string("bob"));
  m.kind = kind;
  m.media = std::move(media);
  return m;
}

}  // namespace

TEST_F(Attachments, ForwardedAttachmentsAreFetchedAndSentAgainUnderFreshKeys) {
  const Bytes png = contentOf(picture("src.png", 5, 3, "PNG"));
  const Bytes text{'a', 'b', 'c'};
  const Bytes audio(300, 9);
  const Bytes video(500, 4);
  const std::vector<double> levels{0.1, 0.5, 0.9};

  struct Case {
    ChatMessage message;
    Bytes bytes;
    PayloadKind kind;
    std::string body;
  };
  const std::vector<Case> cases{
      // A photo without a name goes as a picture of its own (no album).
      {receivedAttachment(server, me, "srv:photo", MessageKind::image, png, MediaRef{.mime = "image/png"}), png,
       PayloadKind::image, ""},
      // A peer's name with a path keeps only its last part.
      {receivedAttachment(server, me, "srv:file", MessageKind::file, text,
                          MediaRef{.mime = "text/plain", .fileName = std::string("../../.config/x.txt")}),
       text, PayloadKind::file, "x.txt"},
      {receivedAttachment(server, me, "srv:voice", MessageKind::voice, audio,
                          MediaRef{.mime = "audio/mp4", .durationMs = 4200, .waveform = levels}),
       audio, PayloadKind::voice, ""},
      {receivedAttachment(server, me, "srv:circle", MessageKind::videoCircle, video,
                          MediaRef{.mime = "video/mp4", .durationMs = 3000}),
       video, PayloadKind::videoCircle, ""},
  };
  // Forwards one message at a time and waits for its send, so that sent[i] belongs to cases[i] in
  // the second loop.
  for (const Case& c : cases) {
    state->sending()->forward(c.message, chat);
    EXPECT_EQ(state->navigation()->toast()->title, "Переслано");  // at once
    // The pointer difference is the index of the case. For the third case it is 2, so the wait is
    // for 3 sends.
    ASSERT_TRUE(waitUntil([&] { return world.engine->sent.size() == static_cast<std::size_t>(&c - &cases[0] + 1); },
                          15000))
        << c.message.id.rawValue();
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const MessagePayload& sent = world.engine->sent[i].payload;
    SCOPED_TRACE(cases[i].message.id.rawValue());
    EXPECT_EQ(sent.kind, cases[i].kind);
    EXPECT_EQ(sent.body, cases[i].body);
    EXPECT_FALSE(sent.forwardedFrom);
    EXPECT_FALSE(sent.albumId);
    ASSERT_TRUE(sent.media);
    // The forward must share neither blob nor key with the message it came from, so the content is
    // uploaded again as a new attachment.
    EXPECT_NE(sent.media->id, cases[i].message.media->blobID);
    EXPECT_NE(base64Encode(sent.media->key), cases[i].message.media->keyB64);
    EXPECT_EQ(opened(*sent.media), cases[i].bytes);
  }
  EXPECT_EQ(world.engine->sent[2].payload.media->durationMs, 4200);
  EXPECT_EQ(world.engine->sent[2].payload.media->waveform, levels);
  EXPECT_EQ(world.engine->sent[3].payload.media->durationMs, 3000);
}

TEST_F(Attachments, AnAttachmentThatCannotBeFetchedIsNeitherForwardedNorSaved) {
  ChatMessage gone = message("srv:gone", "peer:bob", 100, false, "", std::string("bob"));
  // The key and IV have the proper lengths of 32 and 12 bytes, so the missing blob is what makes
  // the fetch fail.
  gone.kind = MessageKind::file;
  gone.media = MediaRef{.blobID = "no-such-blob", .keyB64 = base64Encode(Bytes(32, 1)),
                        .ivB64 = base64Encode(Bytes(12, 2)), .mime = "application/pdf"};

  state->sending()->forward(gone, chat);
  ASSERT_TRUE(waitUntil(
      [&] { return state->navigation()->toast() && state->navigation()->toast()->title == "Не удалось переслать"; }));
  state->mediaCopies()->saveMedia(gone);
  // The toast from the failed forward is still set, so the wait compares the title instead of
  // testing whether a toast exists.
  ASSERT_TRUE(waitUntil([&] { return state->navigation()->toast()->title == "Не удалось сохранить файл"; }));
  EXPECT_TRUE(state->navigation()->toast()->subtitle);
  EXPECT_TRUE(world.platform.suggestedNames.empty());  // no panel for nothing
  EXPECT_TRUE(world.engine->sent.empty());
}

TEST_F(Attachments, SavingAnAttachmentNotDownloadedYetFetchesItFirst) {
  const Bytes pdf{'%', 'P', 'D', 'F', '-', '1'};
  const ChatMessage doc = receivedAttachment(server, me, "srv:doc", MessageKind::file, pdf,
                                             MediaRef{.mime = "application/pdf"});
  const std::string target = (world.folder.path() / "saved.pdf").string();
  // This is the answer the platform double gives when the app asks where to save.
  world.platform.saveChoice = target;
  state->mediaCopies()->saveMedia(doc);
  ASSERT_TRUE(waitUntil([&] { return contentOf(target) == pdf; }, 15000));
  // The reference has no file name, so the suggestion is a general word plus the extension that
  // belongs to application/pdf.
  EXPECT_EQ(world.platform.suggestedNames, (std::vector<std::string>{"Файл.pdf"}));
  EXPECT_FALSE(state->navigation()->toast());
}
