// Readable copies of attachments: named by the attachment's own (safe) file
// name in a private folder per blob, made once, never outside that folder,
// never from a planted link; drags recognised as our own only from that
// folder; and the picture copy that leaves PNG, the image and the file URL
// on the clipboard.

#include "Harness/Await.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Media/MediaExport.h"
#include "PlimoMac/Services/Media/MediaLoader.h"
#include "PlimoMac/State/AppState.h"
#include "Support/StateWorld.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Builds an image message whose blob id also forms its message id. A name of nullopt leaves the
// attachment unnamed, so the copy falls back to the chat's word for a photo.
ChatMessage photoMessage(const std::string& blob, std::optional<std::string> name, const std::string& mime = "image/png") {
  ChatMessage m = message("srv:" + blob, "peer:bob", 1);
  m.kind = MessageKind::image;
  m.media = MediaRef{.blobID = blob, .mime = mime};
  m.media->fileName = std::move(name);
  return m;
}

// Writes the bytes where the loader looks for this blob, which makes it count as loaded without
// any download. A second call for the same blob replaces the content. A failed assertion here
// leaves this helper, not the calling test.
void cache(MediaLoader& loader, const ChatMessage& m, const QByteArray& bytes) {
  QFile file(loader.cacheURL(*m.media));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The order of the members matters: loader and root are built from dir, and dir is destroyed last,
// removing the files. The fixture does not create root.
class MediaExportTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  MediaLoader loader{dir.filePath(QStringLiteral("PlimoMedia"))};
  QString root = dir.filePath(QStringLiteral("runtime/plimo/PlimoExport"));
};

}  // namespace

// The copy's path is the root, the blob id and the file name. An existing copy is returned as it
// is.
TEST_F(MediaExportTest, CopiesUnderTheOwnNameOnceInAPrivateFolderPerBlob) {
  const ChatMessage named = photoMessage("b1", "Отпуск.JPG", "image/jpeg");
  cache(loader, named, "one");
  const auto copy = MediaExport::namedCopy(named, loader, root);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, root + QStringLiteral("/b1/Отпуск.JPG"));
  EXPECT_EQ(QFile::permissions(root) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
            QFileDevice::Permissions());
  EXPECT_EQ(QFile::permissions(*copy) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
  // A second drag reuses the copy.
  cache(loader, named, "two");
  EXPECT_EQ(MediaExport::namedCopy(named, loader, root), copy);
  QFile file(*copy);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Still the first bytes, although the cache now holds "two": a blob id stands for fixed content,
  // so a copy is not refreshed.
  EXPECT_EQ(file.readAll(), "one");

  const ChatMessage unnamed = photoMessage("b2", std::nullopt, "image/jpeg");
  cache(loader, unnamed, "x");
  EXPECT_EQ(MediaExport::namedCopy(unnamed, loader, root), root + QStringLiteral("/b2/Фото.jpg"));
  // Never loaded: nothing to carry.
  EXPECT_EQ(MediaExport::namedCopy(photoMessage("b3", "a.png"), loader, root), std::nullopt);
}

TEST_F(MediaExportTest, HostileNamesAndIdsStayInsideTheirFolder) {
  // Slashes become underscores and leading dots go: "../../x.desktop" turns into ".._.._x.desktop"
  // and then "_.._x.desktop". Nothing is left of "..", so the photo's fallback name steps in, with
  // the extension of its PNG type.
  const std::pair<const char*, const char*> names[] = {
      {"../../x.desktop", "_.._x.desktop"}, {"a/b", "a_b"}, {"..", "Фото.png"}, {".profile", "profile"}};
  int n = 0;
  for (const auto& [name, safe] : names) {
    // Each name gets its own blob, h0 to h3, so no case can find a copy left by an earlier one.
    const std::string blob = "h" + std::to_string(n++);
    const ChatMessage m = photoMessage(blob, name);
    cache(loader, m, "data");
    EXPECT_EQ(MediaExport::namedCopy(m, loader, root),
              root + QLatin1Char('/') + QString::fromStdString(blob) + QLatin1Char('/') + QString::fromUtf8(safe))
        << name;
  }
  // A blob id is a folder name and is not cleaned up like a file name: one with a path in it gives
  // no copy.
  EXPECT_EQ(MediaExport::namedCopy(photoMessage("../evil", "x.png"), loader, root), std::nullopt);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("runtime/plimo/evil"))));
}

TEST_F(MediaExportTest, APlantedLinkIsRefused) {
  QDir().mkpath(root);
  QDir().mkpath(dir.filePath(QStringLiteral("elsewhere")));
  // The link sits exactly where the folder for blob b9 would go, so following it would put the
  // copy into "elsewhere".
  ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), root + QStringLiteral("/b9")));
  const ChatMessage m = photoMessage("b9", "a.png");
  // With the bytes in the cache, the refusal below cannot come from an attachment that was never
  // loaded.
  cache(loader, m, "data");
  EXPECT_EQ(MediaExport::namedCopy(m, loader, root), std::nullopt);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("elsewhere/a.png"))));
}

TEST_F(MediaExportTest, OwnDragsOnlyFromTheFolderItself) {
  const auto urls = [](const QString& path) { return QList<QUrl>{QUrl::fromLocalFile(path)}; };
  EXPECT_TRUE(MediaExport::isOwnDrag(urls(root + QStringLiteral("/b1/a.png")), root));
  // A sibling folder that merely begins with the same letters is not ours, so comparing path
  // prefixes as text would not do. The next cases add a path that climbs out through "..", an
  // empty list and a web address with the right path.
  EXPECT_FALSE(MediaExport::isOwnDrag(urls(root + QStringLiteral("X/b1/a.png")), root));
  EXPECT_FALSE(MediaExport::isOwnDrag(urls(root + QStringLiteral("/../b1/a.png")), root));
  EXPECT_FALSE(MediaExport::isOwnDrag({}, root));
  EXPECT_FALSE(MediaExport::isOwnDrag({QUrl(QStringLiteral("https://example.org") + root + QStringLiteral("/a"))}, root));
}

TEST(CopyImage, PutsThePictureOnTheClipboardOrSaysItFailed) {
  QTemporaryDir runtime;
  // A null array means the variable was not set, which the end of the test tells apart from an
  // empty value when it restores it.
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  // Has to come before the copy, whose export folder lies under this directory. The inner block
  // destroys the world before the old value returns.
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  {
    StateWorld world;
    AppState& state = world.make();
    ChatMessage photo = photoMessage("pic-1", std::nullopt);
    const Bytes png = MockData::photoPNG(1);
    cache(state.mediaLoader(), photo,
          QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())));
    state.mediaCopies()->copyImage(photo);
    // «Копирование изображения…» stands while the copy runs; then its result.
    ASSERT_TRUE(waitUntil([&] { return state.navigation()->toast() && !state.navigation()->toast()->working; }));
    EXPECT_EQ(state.navigation()->toast()->title, "Изображение скопировано");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasFormat(QStringLiteral("image/png")));
    EXPECT_TRUE(data->hasImage());
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toLocalFile(), runtime.path() + QStringLiteral("/plimo/PlimoExport/pic-1/Фото.png"));

    state.mediaCopies()->copyImage(photoMessage("never-loaded", std::nullopt));
    // Waits for the title itself, because the toast of the first copy may still be showing and
    // would satisfy a wait for a finished one.
    EXPECT_TRUE(waitUntil([&] {
      return state.navigation()->toast().has_value() &&
             state.navigation()->toast()->title == "Не удалось скопировать изображение";
    }));
  }
  if (saved.isNull()) qunsetenv("XDG_RUNTIME_DIR");
  else qputenv("XDG_RUNTIME_DIR", saved);
}
