// The channel composer's staged copies over a real server: they go once the
// post is out; a post the server refused gives its text and files back to the
// empty composer for another try; a screen that goes away takes its copies
// with it.

#include "PlimoMac/Views/Channels/ChannelFiles.h"
#include "PlimoMac/Views/Channels/ChannelScreen.h"
#include "PlimoModels/Json.h"
#include "Support/ServerSession.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

class ChannelComposerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    s.server.hook("POST", "/test/channels",
                  Json{{"channel_id", "news"}, {"name", "News"}, {"owner_user_id", s.me.userId}});
    await(s.state().channels()->loadChannel("news", false));
    s.forget();
    screen.setState(&s.state());
    screen.setThreadId(QStringLiteral("channel:news"));
  }

  // A private staged copy of a new file, as a drop makes it.
  QString staged(const QString& name) {
    const QString source = QString::fromStdString((s.world.folder.path() / name.toStdString()).string());
    QFile file(source);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("report bytes");
    file.close();
    const auto copy = channelfiles::stageCopy(source);
    EXPECT_TRUE(copy);
    return copy.value_or(QString());
  }

  std::size_t posts() {
    const auto& all = s.state().channels()->channelPosts();
    const auto it = all.find("news");
    return it == all.end() ? 0 : it->second.size();
  }

  ServerSession s;
  ChannelScreenLogic screen;
};

}  // namespace

TEST_F(ChannelComposerFiles, AStagedCopyGoesOnceThePostIsOut) {
  const QString copy = staged("отчёт.txt");
  screen.addFiles({copy});
  screen.setDraft("Отчёт");
  screen.send();
  EXPECT_TRUE(screen.files().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(copy));  // still being read and sent
  ASSERT_TRUE(s.settleUntil([&] { return posts() == 1; }));
  ASSERT_TRUE(s.settleUntil([&] { return !QFileInfo::exists(copy); }));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).absolutePath()));  // its folder too
}

TEST_F(ChannelComposerFiles, ARefusedPostGivesItsTextAndFilesBackForAnotherTry) {
  const QString copy = staged("отчёт.txt");
  screen.addFiles({copy});
  screen.setDraft("Отчёт");
  s.server.injectFault("POST", "/v1/channels/news/posts", 500);
  screen.send();
  EXPECT_TRUE(screen.files().isEmpty());
  ASSERT_TRUE(s.settleUntil([&] { return !screen.files().isEmpty(); }));
  EXPECT_EQ(screen.files(), QStringList{copy});
  EXPECT_EQ(screen.draft(), QStringLiteral("Отчёт"));
  EXPECT_TRUE(QFileInfo::exists(copy));
  EXPECT_TRUE(s.state().sending()->sendError().has_value());

  // The retry goes out and then takes the copy away.
  screen.send();
  ASSERT_TRUE(s.settleUntil([&] { return posts() == 1 && !QFileInfo::exists(copy); }));
}

TEST_F(ChannelComposerFiles, ARefusedPostDoesNotOverwriteANewDraft) {
  const QString copy = staged("a.txt");
  screen.addFiles({copy});
  s.server.injectFault("POST", "/v1/channels/news/posts", 500);
  screen.send();
  screen.setDraft("Новый текст");
  ASSERT_TRUE(s.settleUntil([&] { return s.state().sending()->sendError().has_value(); }));
  s.settle();
  EXPECT_EQ(screen.draft(), QStringLiteral("Новый текст"));
  EXPECT_TRUE(screen.files().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(copy));  // nobody can send it any more
}

TEST_F(ChannelComposerFiles, AScreenThatGoesAwayTakesItsStagedCopies) {
  const QString copy = staged("a.txt");
  {
    ChannelScreenLogic other;
    other.setState(&s.state());
    other.setThreadId(QStringLiteral("channel:news"));
    other.addFiles({copy});
  }
  EXPECT_FALSE(QFileInfo::exists(copy));
}
