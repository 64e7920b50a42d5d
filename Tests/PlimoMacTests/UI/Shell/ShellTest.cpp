// The application scene and the main window's rules: the version label,
// launch at login, the link intake, the start-up hook, the detail pane, the
// player dock, the minimum width, the window's write-backs, the composer's
// keys and growth, and the planning of the QA runs.

#include "PlimoMac/App/DesignSnapshot.h"
#include "PlimoMac/App/PlimoMacApp.h"
#include "PlimoMac/App/RootView.h"
#include "PlimoMac/Platform/AppRun.h"
#include "PlimoMac/Platform/ProcessFigures.h"
#include "PlimoMac/Shell/AppearanceSetting.h"
#include "PlimoMac/Shell/ComposerTextView.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoModels/Stickers.h"
#include "Harness/Await.h"
#include "Support/ViewState.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Collects warnings while it lives.
class WarningLog {
 public:
  WarningLog() {
    lines().clear();
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtWarningMsg) lines() << text;
    });
  }
  ~WarningLog() { qInstallMessageHandler(previous_); }
  static QStringList& lines() {
    static QStringList collected;
    return collected;
  }

 private:
  QtMessageHandler previous_;
};

}  // namespace

TEST(AppScene, VersionLabel) {
  EXPECT_EQ(AppVersion::label(QVariant(QStringLiteral("1.4")), QVariant(QStringLiteral("212"))), "Plimo 1.4 (212)");
  EXPECT_EQ(AppVersion::label(QVariant(), QVariant()), "Plimo dev (–)");
  EXPECT_EQ(AppVersion::label(QVariant(14), QVariant(QStringLiteral("7"))), "Plimo dev (7)");
  EXPECT_TRUE(AppVersion::label().startsWith("Plimo "));
  EXPECT_EQ(AppVersion::aboutLine(QVariant(QStringLiteral("1.4")), QVariant(QStringLiteral("212"))),
            "Версия 1.4 (212)");
  EXPECT_EQ(AppVersion::aboutLine(QVariant(), QVariant()), "Версия dev (–)");
}

TEST(AppScene, OnlyAnInstalledExecutableCountsAsAnInstalledRun) {
  QTemporaryDir root;
  const QString bin = root.filePath("prefix/bin");
  const QString build = root.filePath("build");
  ASSERT_TRUE(QDir().mkpath(bin));
  ASSERT_TRUE(QDir().mkpath(build));
  ASSERT_TRUE(QFile::link(bin, root.filePath("bin-link")));
  EXPECT_TRUE(isInstalledFolder(bin, bin));
  EXPECT_TRUE(isInstalledFolder(root.filePath("bin-link"), bin));  // the same folder by another path
  EXPECT_TRUE(isInstalledFolder(bin + "/../bin", bin));
  EXPECT_FALSE(isInstalledFolder(build, bin));
  EXPECT_FALSE(isInstalledFolder(bin, root.filePath("prefix/missing")));
  EXPECT_FALSE(isInstalledFolder(root.filePath("gone"), root.filePath("gone")));
  // A test binary is never the application, let alone an installed one.
  EXPECT_FALSE(isInstalledRun());
}

TEST(AppScene, OnlyLowerCasePlimoLinksAreTaken) {
  struct Case {
    QString link;
    bool ours;
  };
  const std::vector<Case> cases = {
      {"plimo://channel/news", true}, {"plimo:invite/x", true},     {"PLIMO://channel/news", false},
      {"Plimo://x", false},           {"https://plimo.app", false}, {"plimo", false},
      {"://plimo", false},            {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPlimoLink(c.link), c.ours) << c.link.toStdString();
}

TEST(AppScene, SecondLaunchHandsItsLinkToTheRunningWindow) {
  QTemporaryDir folder;
  const QString path = folder.filePath("links");
  LinkIntake running(path);
  ASSERT_TRUE(running.listen());
  QSignalSpy raised(&running, &LinkIntake::raiseRequested);
  QSignalSpy opened(&running, &LinkIntake::linkOpened);

  LinkIntake second(path);
  ASSERT_TRUE(second.forward("plimo://channel/news"));
  ASSERT_TRUE(opened.wait(2000));
  EXPECT_EQ(opened.first().first().toString(), "plimo://channel/news");
  // A capitalised scheme brings the window forward but is not opened.
  ASSERT_TRUE(second.forward("PLIMO://channel/news"));
  ASSERT_TRUE(test::waitUntil([&] { return raised.count() == 2; }));
  EXPECT_EQ(opened.count(), 1);
  // Without a running window nothing takes the link.
  EXPECT_FALSE(LinkIntake(folder.filePath("nobody")).forward("plimo://x"));
}

TEST(AppScene, LaunchAtLoginShowsTheRealState) {
  QTemporaryDir folder;
  LoginItem item(folder.filePath("autostart"), "/opt/plimo/plimo \"beta\"");
  EXPECT_FALSE(item.enabled());
  item.set(true);
  EXPECT_TRUE(item.enabled());
  QFile entry(item.entryPath());
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  EXPECT_TRUE(entry.readAll().contains("Exec=\"/opt/plimo/plimo \\\"beta\\\"\""));
  entry.close();
  item.set(false);
  EXPECT_FALSE(item.enabled());
  EXPECT_FALSE(QFile::exists(item.entryPath()));

  // The folder cannot be made (a file is in its way): logged, still off.
  QFile blocker(folder.filePath("blocked"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  LoginItem refused(folder.filePath("blocked/autostart"), "plimo");
  WarningLog log;
  refused.set(true);
  EXPECT_FALSE(refused.enabled());
  ASSERT_EQ(WarningLog::lines().size(), 1);
  EXPECT_TRUE(WarningLog::lines().first().startsWith("login item: "));
}

TEST(AppScene, OnShowAppliesTheStoredAppearanceOutsideSnapshots) {
  QTemporaryDir folder;
  UserDefaults defaults(folder.filePath("Plimo.conf"));
  struct Case {
    std::map<std::string, std::string> variables;
    std::optional<QString> stored;
    std::optional<bool> applied;  // the theme's own appearance after the hook
  };
  const std::vector<Case> cases = {
      {{}, QStringLiteral("dark"), true},
      {{}, QStringLiteral("light"), false},
      {{}, QStringLiteral("Dark"), std::nullopt},
      {{}, std::nullopt, std::nullopt},
      {{{"PLIMO_SNAPSHOT", ""}}, QStringLiteral("dark"), false},  // left as it was
  };
  for (const Case& c : cases) {
    Theme theme;
    theme.setAppAppearance(false);
    if (c.stored)
      defaults.setString(kAppearanceKey, *c.stored);
    else
      defaults.remove(kAppearanceKey);
    std::optional<bool> atHooks;
    int hooks = 0;
    runOnShow(c.variables, defaults, theme, [&] {
      ++hooks;
      atHooks = theme.appAppearance();
    });
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(atHooks, c.applied) << c.stored.value_or("none").toStdString();
  }
}

TEST(MainWindow, DetailPaneChoice) {
  ChatThread channel = ViewState::chat("channel:news", "Новости");
  ChatThread group = ViewState::chat("group:team", "Команда");
  struct Case {
    bool library;
    bool requests;
    std::optional<ChatThread> selected;
    DetailPane pane;
  };
  const std::vector<Case> cases = {
      {false, false, std::nullopt, DetailPane::conversation}, {false, false, group, DetailPane::conversation},
      {false, false, channel, DetailPane::channel},          {true, false, channel, DetailPane::library},
      {true, true, group, DetailPane::library},              {false, true, channel, DetailPane::requests},
  };
  for (const Case& c : cases) EXPECT_EQ(detailPane(c.library, c.requests, c.selected), c.pane);
}

TEST(MainWindow, PlayerDockOnlyForMusicAndNotForVoiceMessages) {
  PlaybackItem item;
  ChatMessage voice;
  voice.kind = MessageKind::voice;
  ChatMessage track;
  track.kind = MessageKind::audioTrack;
  EXPECT_FALSE(playerBarVisible(std::nullopt, std::nullopt));
  EXPECT_TRUE(playerBarVisible(item, std::nullopt));
  EXPECT_TRUE(playerBarVisible(item, track));
  EXPECT_FALSE(playerBarVisible(item, voice));
  EXPECT_EQ(minimumWindowWidth(false), 1040);
  EXPECT_EQ(minimumWindowWidth(true), 1082);
}

TEST(MainWindow, FollowsTheStateAndWritesBackItsTwoFields) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  RootViewLogic root;
  root.setState(&state);
  QSignalSpy changed(&root, &RootViewLogic::changed);
  QSignalSpy paneChanged(&root, &RootViewLogic::paneChanged);

  state.navigation()->setSelectedThreadID(ThreadID("channel:news"));
  EXPECT_EQ(root.detailPaneName(), "channel");
  EXPECT_EQ(root.channelID(), "channel:news");
  state.navigation()->setShowingLibrary(true);
  EXPECT_EQ(root.detailPaneName(), "library");
  state.navigation()->setShowingLibrary(false);
  EXPECT_EQ(root.detailPaneName(), "channel");
  state.navigation()->setInspectorVisible(true);
  EXPECT_EQ(root.minimumWidth(), 1082);
  EXPECT_GE(changed.count(), 4);
  // The panes' loaders hear only of a pane change, not of every change.
  EXPECT_EQ(paneChanged.count(), 3);

  // Showing the player needs something playing.
  state.player()->setShowingPlayer(true);
  EXPECT_FALSE(root.nowPlayingShown());

  state.links()->setInviteTarget(InviteTarget{QUuid::createUuid(), *PlimoLink::parse("plimo://channel/news")});
  EXPECT_TRUE(root.inviteShown());
  root.closeInvite();
  EXPECT_EQ(state.links()->inviteTarget(), std::nullopt);
}

TEST(Composer, Keys) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    ComposerKey action;
  };
  const std::vector<Case> cases = {
      {Qt::Key_Return, Qt::NoModifier, ComposerKey::submit},
      {Qt::Key_Enter, Qt::KeypadModifier, ComposerKey::submit},
      {Qt::Key_Return, Qt::ShiftModifier, ComposerKey::newline},
      {Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier, ComposerKey::newline},
      {Qt::Key_Escape, Qt::NoModifier, ComposerKey::escape},
      // Tab and Shift+Tab are the text field's; with Ctrl the focus moves on,
      // or back with Shift.
      {Qt::Key_Tab, Qt::NoModifier, ComposerKey::other},
      {Qt::Key_Backtab, Qt::ShiftModifier, ComposerKey::other},
      {Qt::Key_Tab, Qt::ShiftModifier, ComposerKey::other},
      {Qt::Key_Tab, Qt::ControlModifier, ComposerKey::focusNext},
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, ComposerKey::focusPrevious},
      {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, ComposerKey::focusPrevious},
      {Qt::Key_A, Qt::NoModifier, ComposerKey::other},
      {Qt::Key_V, Qt::ControlModifier, ComposerKey::other},
  };
  for (const Case& c : cases) EXPECT_EQ(composerKey(c.key, c.modifiers), c.action) << c.key;
}

TEST(Composer, GrowsFromOneLineToEight) {
  const double line = 17;
  EXPECT_EQ(composerHeight(0, line), 27);         // the minimum: one line and the insets
  EXPECT_EQ(composerHeight(34, line), 44);        // two lines
  EXPECT_EQ(composerHeight(8 * line, line), 146);
  EXPECT_EQ(composerHeight(9 * line, line), 146);  // capped; the text scrolls
  EXPECT_EQ(composerHeight(20.2, 16.4), 31);       // rounded up to a whole point
  EXPECT_FALSE(composerNeedsResize(27, 27.5));
  EXPECT_TRUE(composerNeedsResize(27, 27.6));

  ComposerLogic logic;
  EXPECT_TRUE(logic.takeFocusToken(""));  // the first update always takes focus
  EXPECT_FALSE(logic.takeFocusToken(""));
  EXPECT_TRUE(logic.takeFocusToken("peer:a|edit"));
  EXPECT_FALSE(logic.takeFocusToken("peer:a|edit"));
}

TEST(Composer, ACustomEmojiIsDeletedWhole) {
  const QString emoji = QString::fromStdString(PackEmoji::encode("a11ce000-0000-4000-8000-000000000001", "😺"));
  const QString text = QStringLiteral("ab") + emoji + QStringLiteral("c");
  const int before = 2;                   // between "b" and the emoji
  const int after = 2 + int(emoji.size());  // between the emoji and "c"
  const struct {
    QString text;
    int cursor;
    bool forward;
    int other;
  } cases[] = {
      {text, after, false, before},  // Backspace after it takes all of it
      {text, before, true, after},   // Delete before it too
      {text, before, false, -1},     // "b" is the field's to delete
      {text, after, true, -1},       // so is "c"
      {text, 0, false, -1},
      {text, int(text.size()), true, -1},
      {text, before + 2, false, -1},  // inside it (no caret stops there): left alone
      {emoji, int(emoji.size()), false, 0},
      {QStringLiteral("😺"), 2, false, -1},  // an ordinary emoji is the field's
      {text, -1, false, -1},
      {text, int(text.size()) + 1, true, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(packEmojiDeletion(c.text, c.cursor, c.forward), c.other) << c.cursor << (c.forward ? " forward" : "");
}

TEST(QaRuns, Plan) {
  const auto plan = [](std::map<std::string, std::string> variables) { return DesignSnapshot::plan(variables); };
  EXPECT_FALSE(plan({}).snapshotFolder.has_value());
  EXPECT_EQ(plan({}).perf, QaPlan::Perf::none);
  EXPECT_FALSE(plan({}).hitTest);

  // The music check runs alone.
  const QaPlan music = plan({{"PLIMO_MUSIC_CHECK", "/a.mp3"}, {"PLIMO_PERF", "select"}, {"PLIMO_SNAPSHOT", "/o"}});
  EXPECT_EQ(music.musicCheck, "/a.mp3");
  EXPECT_EQ(music.perf, QaPlan::Perf::none);
  EXPECT_FALSE(music.snapshotFolder.has_value());
  // PLIMO_PERF: only exactly "select" switches chats, any other value
  // scrolls; a timing probe runs alone.
  EXPECT_EQ(plan({{"PLIMO_PERF", "select"}}).perf, QaPlan::Perf::select);
  for (const char* other : {"Select", "idle", "start", ""}) {
    EXPECT_EQ(plan({{"PLIMO_PERF", other}}).perf, QaPlan::Perf::scroll) << other;
    EXPECT_EQ(plan({{"PLIMO_PERF", other}}).timing, QaPlan::Timing::none) << other;
  }
  EXPECT_FALSE(plan({{"PLIMO_PERF", ""}, {"PLIMO_HITTEST", "1"}}).hitTest);
  // The project's own timing runs: PLIMO_TIMING by its value, any other
  // value scrolling; PLIMO_PERF goes first, and each runs alone.
  const std::vector<std::pair<const char*, QaPlan::Timing>> timings = {
      {"select", QaPlan::Timing::select}, {"idle", QaPlan::Timing::idle},     {"start", QaPlan::Timing::start},
      {"stories", QaPlan::Timing::stories}, {"sheet", QaPlan::Timing::sheet}, {"player", QaPlan::Timing::player},
      {"Start", QaPlan::Timing::scroll},  {"", QaPlan::Timing::scroll},
  };
  for (const auto& [value, timing] : timings) {
    EXPECT_EQ(plan({{"PLIMO_TIMING", value}}).timing, timing) << value;
    EXPECT_EQ(plan({{"PLIMO_TIMING", value}}).perf, QaPlan::Perf::none) << value;
  }
  const QaPlan both = plan({{"PLIMO_PERF", "select"}, {"PLIMO_TIMING", "idle"}});
  EXPECT_EQ(both.perf, QaPlan::Perf::select);
  EXPECT_EQ(both.timing, QaPlan::Timing::none);
  EXPECT_FALSE(plan({{"PLIMO_TIMING", "idle"}, {"PLIMO_SNAPSHOT", "/o"}}).snapshotFolder.has_value());
  // Hit test and snapshots together.
  const QaPlan shots = plan({{"PLIMO_HITTEST", ""}, {"PLIMO_SNAPSHOT", "/out"}, {"PLIMO_SCENE", "folders"},
                            {"PLIMO_FULLSCREEN", ""}});
  EXPECT_TRUE(shots.hitTest);
  EXPECT_EQ(shots.snapshotFolder, "/out");
  EXPECT_EQ(shots.scene, "folders");
  EXPECT_TRUE(shots.fullScreen);
  EXPECT_EQ(plan({{"PLIMO_SNAPSHOT", ""}}).scene, "main");
}

TEST(QaRuns, SnapshotWidthAndFileNames) {
  const std::vector<std::pair<std::optional<std::string>, int>> widths = {
      {std::nullopt, 1360}, {"1440", 1440}, {"1600.5", 1600}, {"wide", 1360},
      {"1440px", 1360},     {"", 1360},     {"-5", 1360},     {"1e9", 1360},
  };
  for (const auto& [value, width] : widths) EXPECT_EQ(DesignSnapshot::snapshotWidth(value), width) << value.value_or("none");
  EXPECT_EQ(DesignSnapshot::fileName("main", "light"), "main-light.png");
  // A scene name never leaves the snapshot folder.
  EXPECT_FALSE(DesignSnapshot::fileName("../../etc/x", "dark").contains('/'));
}

TEST(QaRuns, SwitchCyclesAndScrollBounces) {
  std::vector<std::size_t> five, ten;
  for (std::size_t k = 0; k < 7; ++k) {
    five.push_back(DesignSnapshot::switchIndex(k, 5));
    ten.push_back(DesignSnapshot::switchIndex(k, 10));
  }
  EXPECT_EQ(five, (std::vector<std::size_t>{0, 1, 2, 3, 4, 0, 1}));
  EXPECT_EQ(ten, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 0}));

  // A document no taller than its view: the offset stays 0 and the direction
  // alternates.
  int direction = -1;
  std::vector<int> directions;
  for (int step = 0; step < 4; ++step) {
    direction = DesignSnapshot::scrollDirection(0, direction, 0);
    directions.push_back(direction);
  }
  EXPECT_EQ(directions, (std::vector<int>{1, -1, 1, -1}));
  EXPECT_EQ(DesignSnapshot::scrollDirection(600, 1, 1000), 1);
  EXPECT_EQ(DesignSnapshot::scrollDirection(960, 1, 1000), -1);
}

TEST(QaRuns, ProcessFiguresReadFromProcTexts) {
  using ProcessFigures::residentKiB;
  using ProcessFigures::startTicks;
  // The start time is field 22, counted after the name's last ')'.
  const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 19 20";
  EXPECT_EQ(startTicks("42 (plimo)" + tail), 987654u);
  EXPECT_EQ(startTicks("42 (a) b (c d)" + tail), 987654u);
  EXPECT_EQ(startTicks("42 (plimo) S 1 2"), std::nullopt);
  EXPECT_EQ(startTicks("no name here"), std::nullopt);

  EXPECT_EQ(residentKiB("Name:\tplimo\nVmHWM:\t  9000 kB\nVmRSS:\t  123456 kB\n"), 123456u);
  // Only a line that starts with the key counts.
  EXPECT_EQ(residentKiB("Name:\tx VmRSS: 5\nVmRSS:\t7 kB\n"), 7u);
  EXPECT_EQ(residentKiB("Name:\tplimo\n"), std::nullopt);
  EXPECT_EQ(residentKiB("VmRSS:\t kB\n"), std::nullopt);
  // The live process reads as something plausible.
  ASSERT_TRUE(ProcessFigures::residentMiB().has_value());
  EXPECT_GT(*ProcessFigures::residentMiB(), 1);
  ASSERT_TRUE(ProcessFigures::ageMs().has_value());
  EXPECT_GE(*ProcessFigures::ageMs(), 0);
}
