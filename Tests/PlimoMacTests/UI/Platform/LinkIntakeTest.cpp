// "plimo:" links reaching the running application: the desktop entry that
// hands them over, the local socket of the running instance (closed to other
// users, only links of ours, only up to a length), and a real second launch
// of the application that hands its link over and quits, after which the
// running instance's state opens it.

#include "Harness/Await.h"
#include "PlimoMac/App/PlimoMacApp.h"
#include "PlimoMac/Platform/LinkIntake.h"
#include "PlimoMac/State/AppState.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace plimo::test::intake {

// A private runtime folder, as the desktop session gives one.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  QString path() const { return dir_.path(); }
  QString socket() const { return dir_.filePath(QStringLiteral("plimo-links")); }

 private:
  QTemporaryDir dir_;
};

// Sends raw bytes as a later launch would, and waits until the running
// instance hangs up, which it does in the step that takes the line up (or
// gives up on it).
void sendRaw(const QString& path, const QByteArray& bytes) {
  QLocalSocket socket;
  socket.connectToServer(path);
  ASSERT_TRUE(socket.waitForConnected(1000));
  socket.write(bytes);
  socket.waitForBytesWritten(1000);
  ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 5000));
}

// The application started as the desktop starts it for a link, with folders
// of its own and the given runtime folder; its exit code, -1 when it did not
// end on its own.
int launchSecond(const RuntimeFolder& runtime, const QTemporaryDir& home, const QStringList& arguments) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home.path());
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const QString folder = home.filePath(QString::fromLatin1(name));
    QDir().mkpath(folder);
    env.insert(QString::fromLatin1(name), folder);
  }
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  for (const char* name :
       {"PLIMO_SNAPSHOT", "PLIMO_HITTEST", "PLIMO_PERF", "PLIMO_TIMING", "PLIMO_SCENE", "PLIMO_MOCK"})
    env.remove(QString::fromLatin1(name));
  QProcess app;
  app.setProcessEnvironment(env);
  app.start(QString::fromStdString(buildDir() + "/plimo"), arguments);
  // The running instance answers on this event loop while the second one waits.
  if (!waitUntil([&] { return app.state() == QProcess::NotRunning; }, 20000)) {
    app.kill();
    app.waitForFinished();
    return -1;
  }
  return app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1;
}

}  // namespace plimo::test::intake

using namespace plimo::test::intake;

TEST(LinkIntake, TheDesktopEntryHandsPlimoLinksToTheApplication) {
  QFile entry(QString::fromStdString(fixturesDir() + "/../../Sources/PlimoMac/Platform/plimo.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = entry.readAll().split('\n');
  EXPECT_TRUE(lines.contains("Exec=plimo %u"));
  EXPECT_TRUE(lines.contains("MimeType=x-scheme-handler/plimo;"));
}

TEST(LinkIntake, TheSocketIsTheUsersAloneInTheRuntimeFolder) {
  RuntimeFolder runtime;
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  EXPECT_EQ(LinkIntake::standardSocketPath(), runtime.socket());
  qputenv("XDG_RUNTIME_DIR", saved);

  LinkIntake running(runtime.socket());
  ASSERT_TRUE(running.listen());
  const QFileInfo socket(runtime.socket());
  ASSERT_TRUE(socket.exists());
  EXPECT_EQ(socket.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteOther),
            QFileDevice::Permissions());
  // A second instance cannot take the socket over while the first one runs.
  LinkIntake second(runtime.socket());
  EXPECT_FALSE(second.listen());
}

TEST(LinkIntake, WhatACrashedInstanceLeftBehindIsReplaced) {
  RuntimeFolder runtime;
  {
    QFile leftover(runtime.socket());
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  }
  LinkIntake running(runtime.socket());
  ASSERT_TRUE(running.listen());
  QSignalSpy opened(&running, &LinkIntake::linkOpened);
  ASSERT_TRUE(LinkIntake(runtime.socket()).forward("plimo://channel/news"));
  EXPECT_TRUE(opened.wait(2000));
}

TEST(LinkIntake, OnlyOurLinksWithinTheLengthAreOpened) {
  RuntimeFolder runtime;
  LinkIntake running(runtime.socket());
  ASSERT_TRUE(running.listen());
  QSignalSpy raised(&running, &LinkIntake::raiseRequested);
  QSignalSpy opened(&running, &LinkIntake::linkOpened);

  const QString longest = "plimo://channel/" + QString(LinkIntake::kMaxLinkBytes - 16, 'c');
  ASSERT_EQ(longest.size(), LinkIntake::kMaxLinkBytes);
  sendRaw(runtime.socket(), longest.toUtf8() + '\n');
  sendRaw(runtime.socket(), longest.toUtf8() + "c\n");                      // one byte too long
  sendRaw(runtime.socket(), "https://example.com\n");                        // not ours
  sendRaw(runtime.socket(), QByteArray(LinkIntake::kMaxLinkBytes + 10, 'x'));  // no line at all
  EXPECT_EQ(raised.count(), 3);  // the endless one is cut off unheard
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(opened.first().first().toString(), longest);
}

TEST(LinkIntake, ALaterLaunchSendsOnlyOurLinks) {
  RuntimeFolder runtime;
  QLocalServer listener;
  ASSERT_TRUE(listener.listen(runtime.socket()));
  QByteArray received;
  QObject::connect(&listener, &QLocalServer::newConnection, [&] {
    QLocalSocket* socket = listener.nextPendingConnection();
    received += socket->readAll();
    QObject::connect(socket, &QLocalSocket::readyRead, [&received, socket] { received += socket->readAll(); });
  });
  const LinkIntake second(runtime.socket());
  ASSERT_TRUE(second.forward("https://example.com/x"));
  ASSERT_TRUE(second.forward("plimo://channel/news"));
  ASSERT_TRUE(waitUntil([&] { return received.count('\n') == 2; }));
  EXPECT_EQ(received, "\nplimo://channel/news\n");
}

TEST(LinkIntake, ASecondLaunchHandsItsLinkToTheRunningInstanceWhichOpensIt) {
  RuntimeFolder runtime;
  QTemporaryDir home;
  ViewState view;
  AppState& state = view.state();
  LinkIntake running(runtime.socket());
  ASSERT_TRUE(running.listen());
  routeOpenedLinks(running, state);
  QSignalSpy raised(&running, &LinkIntake::raiseRequested);

  EXPECT_EQ(launchSecond(runtime, home, {"plimo://group-invite/tok-1?k=S0VZ"}), 0);
  ASSERT_TRUE(waitUntil([&] { return state.links()->inviteTarget().has_value(); }));
  EXPECT_EQ(state.links()->inviteTarget()->link, PlimoLink(PlimoLink::GroupInvite{"tok-1", "S0VZ"}));
  EXPECT_EQ(raised.count(), 1);

  // A capitalised scheme or no link at all only brings the window forward.
  state.links()->setInviteTarget(std::nullopt);
  EXPECT_EQ(launchSecond(runtime, home, {"PLIMO://group-invite/tok-2"}), 0);
  EXPECT_EQ(launchSecond(runtime, home, {}), 0);
  // Each launch's link is opened or not in the step that brings the window forward.
  ASSERT_TRUE(waitUntil([&] { return raised.count() == 3; }));
  EXPECT_FALSE(state.links()->inviteTarget());
}
