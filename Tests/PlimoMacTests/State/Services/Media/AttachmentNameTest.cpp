// The name an attachment goes by outside the app (the save panel's offer,
// the copy a drag or the clipboard carries, the copy opened with the
// desktop's application): its own file name when it has one, else what the
// chat calls it, with its type's extension.

#include "PlimoMac/Services/Media/AttachmentName.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace plimo::attachment_name_test {

namespace {

ChatMessage attachment(MessageKind kind, std::optional<std::string> fileName, std::string mime, std::string body = {}) {
  ChatMessage m;
  m.id = MessageID("srv:a");
  m.kind = kind;
  m.body = std::move(body);
  m.media = MediaRef{.blobID = "blob-a", .mime = std::move(mime)};
  m.media->fileName = std::move(fileName);
  return m;
}

}  // namespace

TEST(AttachmentName, OwnNameElseWhatTheChatCallsIt) {
  using K = MessageKind;
  const struct {
    const char* what;
    ChatMessage message;
    std::string name;
  } cases[] = {
      {"a file with its name", attachment(K::file, "отчёт.pdf", "application/pdf", "отчёт.pdf"), "отчёт.pdf"},
      {"a file sent without a name", attachment(K::file, std::nullopt, "application/pdf"), "Файл.pdf"},
      // A peer's file without a name arrives with an empty one.
      {"an empty name", attachment(K::file, "", "application/pdf"), "Файл.pdf"},
      {"a blank name", attachment(K::file, "  \t", "text/plain"), "Файл.plain"},
      {"a name of dots only", attachment(K::file, "..", "application/zip"), "Файл.zip"},
      {"a name with folders", attachment(K::file, "../../.config/autostart/x.desktop", "application/x-desktop"),
       "_.._.config_autostart_x.desktop"},
      // The chat names a file without a name of its own by its text.
      {"a file named by its text", attachment(K::file, std::nullopt, "application/msword", "договор.doc"),
       "договор.doc"},
      {"a video sent as a file", attachment(K::file, "clip.mp4", "video/mp4"), "clip.mp4"},
      {"a video file without a name", attachment(K::file, "", "video/mp4"), "Файл.mp4"},
      {"a file of no type", attachment(K::file, std::nullopt, ""), "Файл.bin"},
      // A photo's text is its caption, never its name.
      {"a photo with a caption", attachment(K::image, std::nullopt, "image/jpeg", "Закат"), "Фото.jpg"},
      {"a photo named by a channel post", attachment(K::image, "photo3.jpg", "image/jpeg"), "photo3.jpg"},
      {"a PNG photo", attachment(K::image, std::nullopt, "image/png"), "Фото.png"},
      {"a photo named dots only", attachment(K::image, "..", "image/png"), "Фото.png"},
      {"a voice message", attachment(K::voice, std::nullopt, "audio/mp4"), "Голосовое.m4a"},
      {"a round video", attachment(K::videoCircle, std::nullopt, "video/mp4"), "Видеосообщение.mp4"},
      {"an audio file", attachment(K::audioTrack, "песня.mp3", "audio/mpeg"), "песня.mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(attachmentName(c.message), c.name) << c.what;
}

}  // namespace plimo::attachment_name_test
