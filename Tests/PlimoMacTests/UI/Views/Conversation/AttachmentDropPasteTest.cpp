// Files dropped on the conversation pane and pasted with Ctrl+V, on the real
// QML of the main window: the overlay, what is sent in which order, the
// reply target, the notice for what could not be read, and the staged
// copies that are gone once the send has read them.

#include "Harness/Await.h"
#include "Support/ItemSearch.h"
#include "PlimoMac/Services/Media/MediaExport.h"
#include "PlimoMac/Services/Media/Staging.h"
#include "PlimoMac/Views/Conversation/ChatThreadView.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace plimo::attachment_drop_paste_test {

using namespace test;

namespace {

const char* kWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

const ThreadID kAnna("peer:u-anna");

QString writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

QString writePicture(const QString& path, QColor color) {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(color);
  EXPECT_TRUE(image.save(path, "PNG"));
  return path;
}

// The main window on a signed-in session with Anna's chat open, and a
// private runtime folder so staged copies can be watched.
class PaneIntake : public ::testing::Test {
 protected:
  void SetUp() override {
    previousRuntime_ = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    state_ = &world_.signedIn();
    state_->chatList()->setThreads({ViewState::chat(kAnna.rawValue(), "Анна")});
    state_->messageState()->setMessages(kAnna, {PaneWorld::message("srv:1", kAnna.rawValue(), 60, false, "Привет", "u-anna")});
    state_->navigation()->setSelectedThreadID(kAnna);
    shown_ = snapshot_.show(kWindow, "attach-intake", false,
                            {{"appState", QVariant::fromValue<QObject*>(state_)}}, QSize(1360, 860));
    ASSERT_NE(shown_.item, nullptr);
    window()->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window()->isActive(); }, 2000));
    QQuickItem* area = findShownItem(shown_.item, "messageArea");
    ASSERT_NE(area, nullptr);
    point_ = area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();
  }
  void TearDown() override {
    if (shown_.item) shown_.item->setParentItem(nullptr);
    QGuiApplication::clipboard()->clear();
    qputenv("XDG_RUNTIME_DIR", previousRuntime_);
  }

  QQuickWindow* window() { return shown_.window.get(); }
  QString file(const QString& name) { return files_.filePath(name); }
  QStringList stagedFolders() const {
    return QDir(Staging::standardRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  }
  // The messages sent after Anna's greeting.
  std::vector<ChatMessage> sent() const {
    const auto& all = state_->messageState()->messages(kAnna);
    return std::vector<ChatMessage>(all.begin() + 1, all.end());
  }

  // A drag that enters the message area; then a drop, or a leave.
  bool dragEnter(QMimeData& data) {
    QDragEnterEvent enter(point_, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &enter);
    return enter.isAccepted();
  }
  bool drop(QMimeData& data) {
    QDropEvent event(point_, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &event);
    return event.isAccepted();
  }
  // Without a server the uploads wait for it, with no alert; the user clicks
  // back into the text.
  void clickBackIntoTheText() {
    PaneWorld::settle();
    EXPECT_TRUE(state_->sending()->sendErrorText().isEmpty());
    // A click back into the composer.
    auto* text = findShownItem(shown_.item, "composerText");
    text->forceActiveFocus();
    ASSERT_TRUE(waitUntil([&] { return text->hasActiveFocus(); }, 2000));
  }
  bool overlayShown() {
    QQuickItem* zone = findItem(shown_.item, "dropZone");
    return zone && zone->isVisible();
  }

  QTemporaryDir runtime_{outputDir() + "/intake-runtime-XXXXXX"};
  QTemporaryDir files_{outputDir() + "/intake-files-XXXXXX"};
  QByteArray previousRuntime_;
  QmlSnapshot snapshot_;
  PaneWorld world_;
  AppState* state_ = nullptr;
  QmlSnapshot::Shown shown_;
  QPoint point_;
};

}  // namespace

TEST_F(PaneIntake, ADropSendsWhatCanBeReadInDropOrderAndNamesTheRest) {
  state_->navigation()->setReplyTarget(state_->messageState()->messages(kAnna).front());
  const QString first = writeFile(file("Отчёт.pdf"), "report");
  const QString third = writeFile(file("notes.txt"), "notes");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(file("пропал.doc")), QUrl::fromLocalFile(third)});

  ASSERT_TRUE(dragEnter(data));
  EXPECT_TRUE(overlayShown());
  ASSERT_TRUE(drop(data));
  EXPECT_FALSE(overlayShown());
  // The reply target is taken at once.
  EXPECT_FALSE(state_->navigation()->replyTarget());

  ASSERT_TRUE(waitUntil([&] { return sent().size() == 2; }));
  const auto messages = sent();
  EXPECT_EQ(messages[0].body, "Отчёт.pdf");
  EXPECT_EQ(messages[0].replyToID, std::optional<std::string>("srv:1"));
  EXPECT_EQ(messages[1].body, "notes.txt");
  EXPECT_FALSE(messages[1].replyToID);
  ASSERT_TRUE(state_->navigation()->toast());
  EXPECT_EQ(state_->navigation()->toast()->title, "Файл не отправлен");
  EXPECT_EQ(state_->navigation()->toast()->subtitle, "Не удалось прочитать «пропал.doc».");
  // The originals stay; the copies are gone once read.
  EXPECT_TRUE(QFile::exists(first));
  ASSERT_TRUE(waitUntil([&] { return stagedFolders().isEmpty(); }));
}

TEST_F(PaneIntake, TwoDroppedPhotosMakeOneAlbumAndAPhotoWithADocumentTwoMessages) {
  QMimeData photos;
  photos.setUrls({QUrl::fromLocalFile(writePicture(file("a.png"), Qt::red)),
                  QUrl::fromLocalFile(writePicture(file("b.png"), Qt::blue))});
  ASSERT_TRUE(dragEnter(photos));
  ASSERT_TRUE(drop(photos));
  ASSERT_TRUE(waitUntil([&] { return sent().size() == 2; }));
  auto messages = sent();
  EXPECT_EQ(messages[0].kind, MessageKind::image);
  ASSERT_TRUE(messages[0].albumID);
  EXPECT_EQ(messages[0].albumID, messages[1].albumID);

  QMimeData mixed;
  mixed.setUrls({QUrl::fromLocalFile(writePicture(file("c.png"), Qt::green)),
                 QUrl::fromLocalFile(writeFile(file("d.pdf"), "pdf"))});
  ASSERT_TRUE(dragEnter(mixed));
  ASSERT_TRUE(drop(mixed));
  ASSERT_TRUE(waitUntil([&] { return sent().size() == 4; }));
  messages = sent();
  EXPECT_EQ(messages[2].kind, MessageKind::image);
  EXPECT_FALSE(messages[2].albumID);
  EXPECT_EQ(messages[3].kind, MessageKind::file);
  EXPECT_FALSE(state_->navigation()->toast());
}

TEST_F(PaneIntake, TheAppsOwnExportedMediaAndEmptyDragsAreRefused) {
  const QString exported = MediaExport::standardFolder() + "/blob-1/Фото.png";
  QDir().mkpath(QFileInfo(exported).absolutePath());
  writePicture(exported, Qt::red);
  QMimeData own;
  own.setUrls({QUrl::fromLocalFile(exported)});
  EXPECT_FALSE(dragEnter(own));
  EXPECT_FALSE(overlayShown());
  EXPECT_FALSE(drop(own));

  QMimeData text;
  text.setText("просто текст");
  EXPECT_FALSE(dragEnter(text));
  EXPECT_FALSE(overlayShown());

  // No chat open: nothing is taken.
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(writeFile(file("x.txt"), "x"))});
  state_->navigation()->setSelectedThreadID(std::nullopt);
  EXPECT_FALSE(dragEnter(files));
  PaneWorld::settle();
  EXPECT_TRUE(sent().empty());
}

TEST_F(PaneIntake, ControlVSendsAPastedPictureOrFilesAndLeavesTextToTheComposer) {
  auto* text = findShownItem(shown_.item, "composerText");
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(waitUntil([&] { return text->hasActiveFocus(); }, 2000));
  ChatThreadViewLogic* pane =
      qobject_cast<ChatThreadViewLogic*>(findItem(shown_.item, "conversationPane")->property("logic").value<QObject*>());

  // Text pastes as text, nothing is sent.
  QGuiApplication::clipboard()->setText("привет");
  QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier);
  PaneWorld::settle();
  EXPECT_EQ(pane->draft(), "привет");
  EXPECT_TRUE(sent().empty());

  // A screenshot answers the reply target and clears it.
  state_->navigation()->setReplyTarget(state_->messageState()->messages(kAnna).front());
  QImage shot(5, 4, QImage::Format_RGB32);
  shot.fill(Qt::darkCyan);
  QGuiApplication::clipboard()->setImage(shot);
  // Shift or Alt with the chord leave the paste alone entirely.
  QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
  PaneWorld::settle();
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(state_->navigation()->replyTarget());

  QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_FALSE(state_->navigation()->replyTarget());
  ASSERT_TRUE(waitUntil([&] { return sent().size() == 1; }));
  EXPECT_EQ(sent()[0].kind, MessageKind::image);
  EXPECT_EQ(sent()[0].replyToID, std::optional<std::string>("srv:1"));
  clickBackIntoTheText();

  // Copied files go as files, in clipboard order; the Russian layout's key
  // in the place of V pastes too.
  const QString draftBefore = pane->draft();
  auto* files = new QMimeData;
  files->setUrls({QUrl::fromLocalFile(writeFile(file("1.txt"), "1")), QUrl::fromLocalFile(writeFile(file("2.txt"), "2"))});
  QGuiApplication::clipboard()->setMimeData(files);
  QTest::sendKeyEvent(QTest::Press, window(), static_cast<Qt::Key>(0x041C), QStringLiteral("м"), Qt::ControlModifier);
  QTest::sendKeyEvent(QTest::Release, window(), static_cast<Qt::Key>(0x041C), QStringLiteral("м"),
                      Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return sent().size() == 3; }));
  EXPECT_EQ(sent()[1].body, "1.txt");
  EXPECT_EQ(sent()[2].body, "2.txt");
  EXPECT_EQ(pane->draft(), draftBefore);
  ASSERT_TRUE(waitUntil([&] { return stagedFolders().isEmpty(); }));
}

}  // namespace plimo::attachment_drop_paste_test
