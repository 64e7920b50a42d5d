// What the app's own process carries before the user records anything: with
// a chat open and its background work done, none of the voice recorder's
// media libraries are loaded (the AAC encoder's libav alone brings a hundred
// libraries and some 40 MB); the pointer resting on the record button loads
// them, before the press that would otherwise wait for them.

#include "Support/AppProcess.h"
#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoStore/Keychain.h"
#include "TestMain/TestPaths.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace plimo;
using namespace plimo::test;

namespace start_footprint {

// The shared libraries the process maps now, by file name.
QSet<QString> mappedLibraries(qint64 pid) {
  QSet<QString> names;
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  if (!maps.open(QIODevice::ReadOnly)) return names;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const qsizetype path = line.indexOf('/');
    if (path < 0 || !line.contains(".so")) continue;
    names.insert(QString::fromUtf8(line.mid(line.lastIndexOf('/') + 1)));
  }
  return names;
}

bool anyStartsWith(const QSet<QString>& names, const QString& prefix) {
  for (const QString& name : names)
    if (name.startsWith(prefix)) return true;
  return false;
}

TEST(StartFootprint, TheRecorderLoadsItsMediaLibrariesWhenThePointerComesToTheRecordButton) {
  TestServer server;
  LocalWorld world(server);
  await(world.seed());
  const TestDevice computer = server.createDevice(world.people().userId);
  QTemporaryDir home(outputDir() + QStringLiteral("/faults-footprint-XXXXXX"));
  const SecretStore secrets(home.filePath("XDG_DATA_HOME").toStdString());
  secrets.setString(computer.token, Keychain::Account::deviceToken);
  secrets.setString(computer.userId, Keychain::Account::pairedUserID);
  AppProcess app(home.path(), server);

  // Once the computer has published its keys the contact writes; her chat
  // opens with a click.
  ASSERT_TRUE(server.keysPublished(computer.deviceId)) << app.errors();
  await(world.contact().sendAsUser(world.people().userId, MessagePayload::text("Привет")));
  const QString row = QString::fromStdString("row-peer:" + world.people().contactId);
  ASSERT_TRUE(app.command("wait " + row).ok) << app.errors();
  ASSERT_TRUE(app.command("click " + row).ok);
  ASSERT_TRUE(app.command("wait recordButton").ok) << app.errors();
  ASSERT_TRUE(app.command("idle").ok) << app.errors();

  const QSet<QString> idle = mappedLibraries(app.pid());
  ASSERT_FALSE(idle.isEmpty());
  for (const char* library : {"libgstlibav", "libavcodec", "libavfilter", "libgstpulseaudio"})
    EXPECT_FALSE(anyStartsWith(idle, QString::fromLatin1(library))) << library << " is loaded before any recording";

  // The pointer on the button: the encoder comes in the background.
  ASSERT_TRUE(app.command("hover recordButton").ok);
  EXPECT_TRUE(waitUntil([&] { return anyStartsWith(mappedLibraries(app.pid()), QStringLiteral("libgstlibav")); }, 60000))
      << app.errors();
  ASSERT_TRUE(app.command("idle").ok) << app.errors();
  std::cout << "mapped libraries: " << idle.size() << " idle, " << mappedLibraries(app.pid()).size()
            << " with the recorder loaded\n";
}

}  // namespace start_footprint
