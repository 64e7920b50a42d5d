// The file bubble's save: a safe name is offered for a peer's file name, the
// button waits while a save runs, an existing file is replaced only by a
// complete copy, a failed copy is reported and leaves the old file, and an
// attachment that cannot be downloaded is reported before any panel opens.

#include "Harness/NetworkQuiet.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Bubbles/MediaBubbleLogic.h"
#include "Support/StateWorld.h"

#include <fstream>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

std::string contentsOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(FileBubbleSave, OffersASafeNameAndReplacesOnlyWithACompleteCopy) {
  StateWorld world;
  AppState& state = world.make();
  const auto folder = world.folder.path();
  MediaRef media{.blobID = "blob-9", .mime = "application/x-desktop"};
  media.fileName = "../../.config/autostart/evil.desktop";
  const std::filesystem::path cached = state.mediaLoader().cacheURL(media).toStdString();
  std::filesystem::create_directories(cached.parent_path());
  std::ofstream(cached, std::ios::binary) << "content";
  ChatMessage file = message("srv:f1", "peer:bob", 1);
  file.kind = MessageKind::file;
  file.media = media;
  state.messageState()->setMessages(ThreadID("peer:bob"), {file});

  MediaBubbleLogic logic;
  logic.setState(&state);
  logic.setThreadId(QStringLiteral("peer:bob"));
  logic.setMessageId(QStringLiteral("srv:f1"));

  // Cancelled: the button waits while the panel is open, then is free again.
  logic.save();
  EXPECT_TRUE(logic.saving());
  ASSERT_TRUE(waitUntil([&] { return !logic.saving(); }));
  EXPECT_EQ(world.platform.suggestedNames, (std::vector<std::string>{"_.._.config_autostart_evil.desktop"}));
  // The plain save of the message offers the same name.
  state.mediaCopies()->saveMedia(file);
  ASSERT_TRUE(waitForQuiet({}));
  EXPECT_EQ(world.platform.suggestedNames.back(), "_.._.config_autostart_evil.desktop");

  const auto target = folder / "saved.desktop";
  std::ofstream(target) << "old";
  world.platform.saveChoice = target.string();
  logic.save();
  ASSERT_TRUE(waitUntil([&] { return !logic.saving(); }));
  EXPECT_EQ(contentsOf(target), "content");

  world.platform.saveChoice = (folder / "no-such-folder" / "x").string();
  logic.save();
  ASSERT_TRUE(waitUntil([&] { return !logic.saving(); }));
  ASSERT_TRUE(state.navigation()->toast().has_value());
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось сохранить файл");
  EXPECT_TRUE(state.navigation()->toast()->problem) << "a failure never shows the check mark of a success";
  EXPECT_EQ(contentsOf(target), "content");
}

TEST(FileBubbleSave, AFileThatCannotBeLoadedIsReported) {
  StateWorld world;
  AppState& state = world.make();
  ChatMessage file = message("srv:f2", "peer:bob", 1);
  file.kind = MessageKind::file;
  file.media = MediaRef{.blobID = "never-loaded", .mime = "application/pdf"};
  state.messageState()->setMessages(ThreadID("peer:bob"), {file});
  MediaBubbleLogic logic;
  logic.setState(&state);
  logic.setThreadId(QStringLiteral("peer:bob"));
  logic.setMessageId(QStringLiteral("srv:f2"));
  logic.save();
  ASSERT_TRUE(waitUntil([&] { return !logic.saving(); }));
  EXPECT_TRUE(world.platform.suggestedNames.empty());
  ASSERT_TRUE(state.navigation()->toast().has_value());
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось сохранить файл");
  EXPECT_TRUE(state.navigation()->toast()->problem);
}

// The bubble's button offers the name the bubble shows: a file with neither
// a name nor a text is «Файл», as the bubble calls it. The message's own save
// keeps its attachment name with the type's ending.
TEST(FileBubbleSave, TheButtonOffersTheNameTheBubbleShows) {
  struct Case {
    std::string mime;
    std::optional<std::string> fileName;
    std::string body;
    std::string button;
    std::string plain;
  };
  const std::vector<Case> cases{
      {"application/pdf", std::nullopt, "", "Файл", "Файл.pdf"},
      {"", std::nullopt, "  ", "Файл", "Файл.bin"},
      {"application/pdf", std::nullopt, "Отчёт.pdf", "Отчёт.pdf", "Отчёт.pdf"},
      {"text/plain", "заметки.txt", "подпись", "заметки.txt", "заметки.txt"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button + " / " + c.plain);
    StateWorld world;
    AppState& state = world.make();
    MediaRef media{.blobID = "blob-n" + std::to_string(n), .mime = c.mime};
    media.fileName = c.fileName;
    const std::filesystem::path cached = state.mediaLoader().cacheURL(media).toStdString();
    std::filesystem::create_directories(cached.parent_path());
    std::ofstream(cached, std::ios::binary) << "content";
    const std::string id = "srv:n" + std::to_string(n++);
    ChatMessage file = message(id, "peer:bob", 1);
    file.kind = MessageKind::file;
    file.body = c.body;
    file.media = media;
    state.messageState()->setMessages(ThreadID("peer:bob"), {file});

    MediaBubbleLogic logic;
    logic.setState(&state);
    logic.setThreadId(QStringLiteral("peer:bob"));
    logic.setMessageId(QString::fromStdString(id));
    logic.save();
    ASSERT_TRUE(waitUntil([&] { return !logic.saving(); }));
    state.mediaCopies()->saveMedia(file);
    ASSERT_TRUE(waitForQuiet({}));
    EXPECT_EQ(world.platform.suggestedNames, (std::vector<std::string>{c.button, c.plain}));
  }
}
