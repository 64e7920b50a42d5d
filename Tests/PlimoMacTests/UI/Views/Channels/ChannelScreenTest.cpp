// The channel screen's view logic over a real application state with the
// demonstration channel: feed rows, the header's texts, the Escape chain,
// the composer's edit, drop and paste (private staged copies, the Russian
// layout's paste key), posts' comments and attachments (a received file is
// opened only as a private copy, a launcher never), viewed marks and the jump
// to a linked post.

#include "Harness/Await.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Services/Demo/MockPeople.h"
#include "PlimoMac/Views/Channels/ChannelFiles.h"
#include "PlimoMac/Views/Channels/ChannelScreen.h"
#include "Support/PaneWorld.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace plimo::channel_screen_test {

using namespace std::chrono_literals;
using namespace test;

namespace {

// Serves both as the key into the post and detail maps and, behind the "channel:" prefix, as the
// screen's thread id, so the fixtures change the same channel the screen shows.
const std::string kNews(MockPeople::channelID);

// Fills only the id, channel, time and body and leaves the other fields at their defaults.
// createdAt goes in as raw text, unparsed, which lets a test pass a string that is not a date.
ChannelPostDTO feedPost(const std::string& id, const std::string& createdAt, const std::string& body = "Пост") {
  ChannelPostDTO p;
  p.post_id = id;
  p.channel_id = kNews;
  p.created_at = createdAt;
  p.body = body;
  return p;
}

// A screen of the demonstration channel (the user owns it and may post),
// with the app clock and the caches folder of its own.
class ChannelScreenTest : public ::testing::Test {
 protected:
  // The order matters: the caches folder is redirected and the clock installed before the state is
  // built, and the screen gets its state before the thread id that selects the channel in it.
  void SetUp() override {
    ASSERT_TRUE(caches_.isValid());
    // Kept so that TearDown can put the process environment back for the tests that run after this
    // one.
    oldCaches_ = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", caches_.path().toUtf8());
    setAppClock(&world_.clock());
    state_ = &world_.demo(std::string("channel"));
    screen_.setState(state_);
    screen_.setThreadId(QString::fromStdString("channel:" + kNews));
  }
  // The screen stops first, while the clock it was using is still installed. The clock belongs to
  // world_, which dies with the fixture, so the global pointer must be cleared here.
  void TearDown() override {
    screen_.disappear();
    setAppClock(nullptr);
    // A null array means the variable was not set at all, so it is removed again instead of being
    // left behind as an empty value.
    if (oldCaches_.isNull()) qunsetenv("XDG_CACHE_HOME");
    else qputenv("XDG_CACHE_HOME", oldCaches_);
  }

  // Replaces the channel's whole feed and keeps the other channels. The map is copied, changed and
  // handed back through the setter, so a test that wants to add one post must read the present
  // posts first.
  void setFeed(std::vector<ChannelPostDTO> posts) {
    auto all = state_->channels()->channelPosts();
    all[kNews] = std::move(posts);
    state_->channels()->setChannelPosts(std::move(all));
  }
  // Overwrites both values: leaving out the role clears it, so the demonstration owner's role does
  // not survive a call that passes only rights. If the channel has no details yet, the index
  // operator creates a default entry.
  void setRights(std::vector<std::string> rights, std::optional<std::string> role = std::nullopt) {
    auto all = state_->channels()->channelDetails();
    all[kNews].my_rights = std::move(rights);
    all[kNews].role = std::move(role);
    state_->channels()->setChannelDetails(std::move(all));
  }
  // Writes a source file outside the caches folder and returns its path. QFile closes and flushes
  // when it goes out of scope, so the content is on disk before a caller uses the path; the same
  // name twice overwrites the first file.
  QString file(const QString& name, const QByteArray& content = "x") {
    const QString path = sources_.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
  }

  // Members are destroyed in reverse order: the screen goes first, then the world whose state it
  // points to, and the temporary folders last.
  QTemporaryDir caches_;
  QTemporaryDir sources_;
  QByteArray oldCaches_;
  PaneWorld world_;
  // Borrowed from world_, not owned; set in SetUp.
  AppState* state_ = nullptr;
  ChannelScreenLogic screen_;
};

// Checks that a staged or opened copy is closed to other users: its folder must be exactly 0700,
// and the file must not be readable by group or others nor executable by its owner. For example, a
// 0600 file passes, while 0644 and 0700 both fail.
bool privateFolderOf(const QString& path) {
  const QFileInfo folder(QFileInfo(path).absolutePath());
  // Qt reports the owner's bits and the current user's bits as separate flags, so an exact
  // comparison has to name both sets.
  return folder.permissions() == (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser) &&
         !(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::ExeOwner));
}

}  // namespace

TEST_F(ChannelScreenTest, HeaderAndRightsFollowTheDetails) {
  EXPECT_EQ(screen_.subscribers().toStdString(), "1284 подписчика");
  EXPECT_TRUE(screen_.mayPost());
  EXPECT_FALSE(screen_.leaveOffered());  // the owner cannot leave
  // Being a member does not by itself allow posting: with an empty rights list the role only makes
  // leaving possible.
  setRights({}, "member");
  EXPECT_FALSE(screen_.mayPost());
  EXPECT_TRUE(screen_.leaveOffered());
  // Before the details arrive: the count from the channel list, no rights.
  state_->channels()->setChannelDetails({});
  EXPECT_EQ(screen_.subscribers().toStdString(), "1284 подписчика");
  EXPECT_TRUE(screen_.leaveOffered());
  EXPECT_FALSE(screen_.mayPost());
  EXPECT_TRUE(screen_.isMember());  // from the channel list
}

TEST_F(ChannelScreenTest, FeedRowsCarryDaySeparatorsAndTheCardOrTheSentinel) {
  // The list is ordered so that each row tests one case: first row, same day as the row before, no
  // readable date, and a dated row after an undated one.
  setFeed({feedPost("a", "2026-09-27T08:00:00Z"), feedPost("b", "2026-09-27T09:00:00Z"),
           feedPost("c", "не дата"), feedPost("d", "2026-09-28T10:00:00Z")});
  ASSERT_EQ(screen_.posts()->count(), 4);
  QList<QVariantMap> rows;
  for (int i = 0; i < 4; ++i) rows.append(screen_.posts()->row(i));
  EXPECT_EQ(rows[0].value("daySeparator").toString().toStdString(), "27 сентября");  // the first always
  EXPECT_TRUE(rows[1].value("daySeparator").toString().isEmpty());                 // same day
  EXPECT_FALSE(rows[2].value("daySeparator").toString().isEmpty());  // dated now: another day
  EXPECT_FALSE(rows[3].value("daySeparator").toString().isEmpty());  // its predecessor has no date
  EXPECT_TRUE(screen_.showsDescriptionCard());
  EXPECT_FALSE(screen_.showsSentinel());

  std::vector<ChannelPostDTO> many;
  // Fifty posts with distinct ids are enough to swap the description card for the sentinel; the
  // four above were not. The test does not pin the exact threshold between them.
  for (int i = 0; i < 50; ++i) many.push_back(feedPost("p" + std::to_string(i), "2026-09-27T08:00:00Z"));
  setFeed(many);
  EXPECT_FALSE(screen_.showsDescriptionCard());
  EXPECT_TRUE(screen_.showsSentinel());
}

TEST_F(ChannelScreenTest, TheNewestPostMovesTheFeedToItsBottom) {
  // Created after SetUp, so signals caused by loading the demonstration feed are not counted.
  QSignalSpy bottom(&screen_, &ChannelScreenLogic::bottomWanted);
  setFeed({feedPost("a", "2026-09-27T08:00:00Z"), feedPost("b", "2026-09-27T09:00:00Z")});
  ASSERT_EQ(bottom.count(), 1);
  // takeFirst also removes the recorded signal, which brings the count back to zero for the next
  // check.
  EXPECT_TRUE(bottom.takeFirst().at(0).toBool());  // the demo feed was there already: glide
  // Older posts put before the others leave the newest where it is.
  setFeed({feedPost("0", "2026-09-26T08:00:00Z"), feedPost("a", "2026-09-27T08:00:00Z"),
           feedPost("b", "2026-09-27T09:00:00Z")});
  EXPECT_EQ(bottom.count(), 0);
  // Paging waits until the feed has settled at its bottom.
  screen_.scrolledToBottom();
  EXPECT_FALSE(screen_.pagingReady());
  // The wait is measured on the app clock, so the test moves it by hand. Advancing by exactly
  // kPagingSettle is enough, so the boundary is inclusive.
  world_.clock().advance(ChannelScreenLogic::kPagingSettle);
  EXPECT_TRUE(screen_.pagingReady());
}

// All three layers are set up at once, and each escape call must remove just the topmost: first
// the comments pane, then the edit, then the channel selection.
TEST_F(ChannelScreenTest, EscapeClosesThePaneThenTheEditThenTheChannel) {
  screen_.addFiles({file("a.txt")});
  screen_.openComments("p1");
  ASSERT_TRUE(screen_.commentsOpen());
  screen_.runPostAction("p2", "edit");
  ASSERT_TRUE(screen_.editing());
  // Starting an edit loads the post's own body into the composer's draft.
  EXPECT_EQ(screen_.draft().toStdString(), "Папки чатов синхронизируются между телефоном и Mac.");

  screen_.escape();
  EXPECT_FALSE(screen_.commentsOpen());
  EXPECT_TRUE(screen_.editing());
  screen_.escape();
  EXPECT_FALSE(screen_.editing());
  // The text that was being edited is dropped together with the edit and does not stay behind as a
  // draft for a new post.
  EXPECT_TRUE(screen_.draft().isEmpty());
  EXPECT_EQ(screen_.files().size(), 1);  // staged files stay
  screen_.escape();
  EXPECT_FALSE(state_->navigation()->selectedThreadID().has_value());
}

TEST_F(ChannelScreenTest, ComposerClearsItselfAndKeepsFilesThroughAnEdit) {
  screen_.setDraft("Текст");
  screen_.addFiles({file("a.txt"), file("b.txt")});
  EXPECT_EQ(screen_.placeholder().toStdString(), "Подпись к посту");
  // The token joins the channel, the edited post and the number of files with bars, so a change in
  // one of them gives a new token. Nothing stands between the first two bars here because no post
  // is being edited; in the edit below "p1" fills that place.
  EXPECT_EQ(screen_.focusToken().toStdString(), kNews + "||2|true");
  screen_.runPostAction("p1", "edit");
  EXPECT_EQ(screen_.focusToken().toStdString(), kNews + "|p1|2|true");
  screen_.send();  // saves the edit; the files wait for the next post
  EXPECT_FALSE(screen_.editing());
  EXPECT_EQ(screen_.files().size(), 2);
  // The demonstration has no server: the post cannot go out, so the composer
  // gets its files back for another try.
  QSignalSpy changed(&screen_, &ChannelScreenLogic::composerChanged);
  screen_.send();
  EXPECT_EQ(changed.count(), 2);  // emptied at once, then given back
  EXPECT_EQ(screen_.files().size(), 2);
  // A copy of the list, because removeFile changes the screen's own list while the loop runs.
  const QStringList given = screen_.files();
  for (const QString& path : given) screen_.removeFile(path);
  // With the last file gone the placeholder turns from the caption text back to the message text.
  EXPECT_EQ(screen_.placeholder().toStdString(), "Сообщение в канал");
}

TEST_F(ChannelScreenTest, DroppedFilesAreStagedAsPrivateCopiesWithoutTheLimit) {
  std::vector<IntakeItem> items;
  // Twelve files are more than the ten at which pasting stops adding, so their arrival shows that
  // drops are not held to that limit.
  for (int i = 0; i < 12; ++i) items.push_back(IntakeItem{.path = file(QString("f%1.txt").arg(i))});
  EXPECT_TRUE(screen_.drop(items));
  // drop answers before the copies are necessarily finished, so the test waits for all twelve to
  // appear in the list.
  ASSERT_TRUE(waitUntil([&] { return screen_.files().size() == 12; }));
  for (const QString& staged : screen_.files()) {
    EXPECT_TRUE(staged.startsWith(channelfiles::stagingRoot() + "/")) << staged.toStdString();
    EXPECT_TRUE(privateFolderOf(staged)) << staged.toStdString();
  }
  // Removing a tile removes its copy too.
  const QString first = screen_.files().front();
  screen_.removeFile(first);
  EXPECT_FALSE(QFileInfo::exists(first));
  EXPECT_EQ(screen_.files().size(), 11);

  screen_.openComments("p1");
  EXPECT_FALSE(screen_.drop(items));
  // The pane is closed again so that the next refusal can only come from the missing right to
  // post.
  state_->channels()->setCommentsPane(std::nullopt);
  // The right to edit messages, with the role cleared, does not include posting, so a drop is
  // refused.
  setRights({"edit_messages"});
  EXPECT_FALSE(screen_.drop(items));
  EXPECT_EQ(screen_.files().size(), 11) << "a refused drop copies nothing";
}

TEST_F(ChannelScreenTest, PasteStagesFilesAndPicturesOnAnyLayout) {
  // The result tells whether the screen took the key. False leaves the event to the text field,
  // whose ordinary paste then runs.
  const auto paste = [&](int key, Qt::KeyboardModifiers mods, const QMimeData& data) {
    return screen_.handlePaste(key, 0, mods, true, &data);
  };
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(file("evil <b>name.txt")), QUrl::fromLocalFile(file("b.txt"))});
  // Files win when the clipboard offers both forms; otherwise the names would land in the draft as
  // text.
  files.setText("Finder copies the names as text too");
  // The Russian layout's letter in V's place.
  EXPECT_TRUE(paste(0x043C, Qt::ControlModifier, files));
  ASSERT_EQ(screen_.files().size(), 2);
  EXPECT_TRUE(privateFolderOf(screen_.files()[0]));

  QMimeData text;
  text.setText("просто текст");
  EXPECT_FALSE(paste(Qt::Key_V, Qt::ControlModifier, text));
  // The same files that were accepted above are refused here, so only the modifiers make the
  // difference: Control must be held, without Shift or Alt, and Meta does not replace it.
  EXPECT_FALSE(paste(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, files));
  EXPECT_FALSE(paste(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier, files));
  EXPECT_FALSE(paste(Qt::Key_V, Qt::MetaModifier, files));

  QMimeData picture;
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  // A bare picture has neither a path nor a name, so the screen writes a file itself and gives it
  // the fixed name checked below.
  picture.setImageData(image);
  EXPECT_TRUE(paste(Qt::Key_V, Qt::ControlModifier, picture));
  ASSERT_EQ(screen_.files().size(), 3);
  EXPECT_EQ(QFileInfo(screen_.files()[2]).fileName().toStdString(), "Снимок.png");
  EXPECT_TRUE(privateFolderOf(screen_.files()[2]));

  // At the limit the key is taken: a picture is still written into a new
  // "paste-" folder but not added, files are not copied at all.
  QStringList more;
  // Two pasted files and one picture are already staged, so seven more bring the list to exactly
  // ten, the limit for pasting.
  for (int i = 0; i < 7; ++i) more.append(file(QString("m%1.txt").arg(i)));
  screen_.addFiles(more);
  ASSERT_EQ(screen_.files().size(), 10);
  const auto stagedFolders = [] {
    return QDir(channelfiles::stagingRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  };
  const QStringList before = stagedFolders();
  EXPECT_TRUE(paste(Qt::Key_V, Qt::ControlModifier, picture));
  QStringList written = stagedFolders();
  // Taking away the folders that were there before leaves just those made by this paste.
  for (const QString& folder : before) written.removeOne(folder);
  ASSERT_EQ(written.size(), 1);
  EXPECT_TRUE(written[0].startsWith("paste-")) << written[0].toStdString();
  EXPECT_TRUE(QFileInfo::exists(channelfiles::stagingRoot() + "/" + written[0] + "/Снимок.png"));
  EXPECT_EQ(screen_.files().size(), 10);
  EXPECT_TRUE(paste(Qt::Key_V, Qt::ControlModifier, files));
  // Still only the one folder from the picture: pasting files at the limit added none.
  EXPECT_EQ(stagedFolders().size(), before.size() + 1);
  EXPECT_EQ(screen_.files().size(), 10);

  // While editing the key goes on to the field.
  screen_.runPostAction("p1", "edit");
  // Frees a place, leaving nine of ten. A full list would take the key, so the refusal below must
  // come from the edit.
  screen_.removeFile(screen_.files().back());
  EXPECT_FALSE(paste(Qt::Key_V, Qt::ControlModifier, picture));
}

TEST_F(ChannelScreenTest, PostsOpenTheirCommentsAndPhotosWithLowerCasedIds) {
  // Works on a copy of the demonstration posts and gives the first one upper-case ids. The calls
  // below ask for "p1", so they succeed only if ids are compared and passed on in lower case.
  auto posts = state_->channels()->channelPosts().at(kNews);
  posts[0].post_id = "P1";
  posts[0].channel_id = "NEWS";
  ChannelMediaDTO photo;
  photo.kind = "image";
  photo.id = "blob-1";
  photo.key = "a2V5";
  photo.iv = "aXY=";
  photo.mime = "image/jpeg";
  ChannelMediaDTO video = photo;
  video.kind = "video";
  video.id = "blob-2";
  video.mime = "video/mp4";
  // The order fixes the indexes used with openAttachment below: 0 is the photo, 1 the video.
  posts[0].media = std::vector<ChannelMediaDTO>{photo, video};
  // Disabled comments do not keep the pane from opening; the flag is passed on to the pane
  // together with the post's comment count.
  posts[0].comments_enabled = false;
  posts[0].comment_count = 2;
  setFeed(posts);

  screen_.openComments("p1");
  ASSERT_TRUE(state_->channels()->commentsPane());
  EXPECT_EQ(state_->channels()->commentsPane()->postID, "p1");
  EXPECT_EQ(state_->channels()->commentsPane()->channelID, "news");
  EXPECT_FALSE(state_->channels()->commentsPane()->enabled);
  EXPECT_EQ(state_->channels()->commentsPane()->total, 2);

  screen_.openAttachment("p1", true, 1);
  // Guards the optional before the checks that dereference it.
  ASSERT_TRUE(state_->navigation()->viewerMessage());
  EXPECT_EQ(state_->navigation()->viewerMessage()->kind, MessageKind::file);  // a video
  EXPECT_EQ(state_->navigation()->viewerMessage()->threadID.rawValue(), "channel:news");
  screen_.openAttachment("p1", true, 0);
  EXPECT_EQ(state_->navigation()->viewerMessage()->kind, MessageKind::image);
  EXPECT_EQ(state_->navigation()->viewerMessage()->id.rawValue(), "blob-1");
}

TEST_F(ChannelScreenTest, AReceivedFileOpensOnlyAsAPrivateCopyAndALauncherNever) {
  std::vector<QString> opened, shown;
  // The two callbacks stand in for opening a file and for showing a folder. They only record the
  // path, so the test starts no real program and can tell which of the two was chosen.
  channelfiles::Opener opener{[&](const QString& p) { opened.push_back(p); },
                              [&](const QString& f) { shown.push_back(f); }};
  const QString cached = file("cache-blob", "%PDF-1.4 body");

  // A name that climbs out of its folder stays one segment inside it.
  const QString name = channelfiles::openName(std::string("a/../../x.pdf"), "cache-blob");
  const auto copy = channelfiles::openCopy(cached, name, opener);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->startsWith(channelfiles::openedRoot() + "/"));
  EXPECT_EQ(QFileInfo(*copy).dir().dirName().size(), 36);  // its own new folder
  EXPECT_TRUE(privateFolderOf(*copy));
  ASSERT_EQ(opened.size(), 1u);
  // The opener receives the new copy, not the cached file it was made from.
  EXPECT_EQ(opened[0], *copy);

  // One case: the name a sender gave the file and the bytes it holds. Both matter, since either
  // can mark the file as something that would run.
  struct Launcher {
    const char* name;
    QByteArray content;
  };
  // The cases cover recognition by content as well as by name: "readme.txt" has a harmless ending
  // but starts with "#!", and "tool" has no ending but starts with the ELF signature. That literal
  // is split after \x7f because the E that follows would otherwise be read as another hex digit.
  const Launcher launchers[] = {
      {"x.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c 'rm -rf ~'\n"},
      {"run.sh", "#!/bin/sh\necho hi\n"},
      {"readme.txt", "#!/bin/sh\necho hi\n"},  // a script whatever it is called
      {"tool", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(64, '\0')},
  };
  for (const auto& l : launchers) {
    // Both records are emptied for each case, so the count of one below belongs to the current
    // launcher alone.
    opened.clear();
    shown.clear();
    const auto launcher = channelfiles::openCopy(file("blob-" + QString(l.name), l.content),
                                                 channelfiles::openName(std::string(l.name), ""), opener);
    // A launcher is still copied and its path returned; only the last step differs, showing the
    // copy's folder instead of opening the file.
    ASSERT_TRUE(launcher) << l.name;
    EXPECT_TRUE(opened.empty()) << l.name;
    ASSERT_EQ(shown.size(), 1u) << l.name;
    EXPECT_EQ(shown[0], QFileInfo(*launcher).absolutePath()) << l.name;
  }
  // A name that is only ".." leaves nothing usable and gives the fixed default, not the second
  // argument. The second argument is used when no name was sent at all, as the next line shows.
  EXPECT_EQ(channelfiles::openName(std::string(".."), "x").toStdString(), "Файл");
  EXPECT_EQ(channelfiles::openName(std::nullopt, "cache-name").toStdString(), "cache-name");
}

TEST_F(ChannelScreenTest, OnlyMembersMarkPostsViewed) {
  screen_.postShown("p1");
  EXPECT_EQ(state_->channels()->viewedChannelPosts().count("p1"), 1u);
  auto details = state_->channels()->channelDetails();
  // Only the membership flag changes; rights and role stay as they were, so the flag alone decides
  // that p2 is not marked.
  details[kNews].already_member = false;
  state_->channels()->setChannelDetails(std::move(details));
  screen_.postShown("p2");
  EXPECT_EQ(state_->channels()->viewedChannelPosts().count("p2"), 0u);
  // A visitor's reactions do nothing either.
  screen_.react("p2", "👍");
}

TEST_F(ChannelScreenTest, ALinkedPostIsHighlightedForAMomentOrReportedMissing) {
  screen_.appear();
  PaneWorld::settle();
  state_->channels()->setFocusPost(ChannelFocus{"other", "p1"});
  PaneWorld::settle();
  EXPECT_TRUE(state_->channels()->focusPost().has_value());  // another channel's link is left alone

  state_->channels()->setFocusPost(ChannelFocus{kNews, "p2"});
  PaneWorld::settle();
  // The request is used up as soon as the screen accepts it, before anything is highlighted. The
  // scroll target and highlight appear only once kFocusDelay has passed on the app clock.
  EXPECT_FALSE(state_->channels()->focusPost().has_value());
  world_.clock().advance(ChannelScreenLogic::kFocusDelay);
  PaneWorld::settle();
  EXPECT_EQ(screen_.scrollTarget().toStdString(), "p2");
  EXPECT_EQ(screen_.highlighted().toStdString(), "p2");
  // A post arriving meanwhile does not pull the feed away.
  QSignalSpy bottom(&screen_, &ChannelScreenLogic::bottomWanted);
  // setFeed replaces the whole feed, so the new post is added to a copy of the present one. Its
  // date makes it the newest, which would normally ask for the bottom.
  auto posts = state_->channels()->channelPosts().at(kNews);
  posts.push_back(feedPost("p9", "2026-09-29T10:00:00Z"));
  setFeed(posts);
  EXPECT_EQ(bottom.count(), 0);
  // When the highlight time is over, the scroll target is cleared along with the highlight.
  world_.clock().advance(ChannelScreenLogic::kHighlightShown);
  PaneWorld::settle();
  EXPECT_TRUE(screen_.highlighted().isEmpty());
  EXPECT_TRUE(screen_.scrollTarget().isEmpty());

  // The right channel but an unknown post: the screen answers with a toast and highlights nothing.
  state_->channels()->setFocusPost(ChannelFocus{kNews, "missing"});
  PaneWorld::settle();
  ASSERT_TRUE(state_->navigation()->toast().has_value());
  EXPECT_EQ(state_->navigation()->toast()->title, "Публикация не найдена");
  EXPECT_TRUE(screen_.highlighted().isEmpty());
}

}  // namespace plimo::channel_screen_test
