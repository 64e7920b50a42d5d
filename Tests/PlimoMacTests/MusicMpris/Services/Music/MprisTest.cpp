// The desktop media controls as another program on the session bus sees
// them: a private bus daemon is started for the run and made this process's
// session bus, and the player publishes there as the application does.

#include "Harness/Await.h"
#include "PlimoMac/Services/Music/MprisService.h"
#include "PlimoMac/Services/Music/PlaybackController.h"
#include "Support/StateWorld.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using plimo::MprisService;
using plimo::PlaybackItem;
using plimo::test::waitUntil;

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The name the first player on a bus takes. Since the bus is private, a copy of the application
// running on the desktop can't hold it already.
const QString kName = QStringLiteral("org.mpris.MediaPlayer2.plimo");

// The private bus of the run, started before anything in the process looks
// at the session bus.
class PrivateBus : public ::testing::Environment {
 public:
  // Leaves its result in the fields instead of failing here. Mpris::SetUp reads them: not
  // installed means the tests are skipped, installed but not ready means they fail with the reason
  // in why.
  void SetUp() override {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
      why = "dbus-daemon is not installed";
      return;
    }
    installed = true;
    // Waited for as long as a loaded machine needs: a daemon that is
    // installed but slow to come up is no reason to skip.
    process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--print-address=1")});
    // The daemon prints its address as one line on standard output. The wait also ends when the
    // process dies, so a crash isn't waited out for a minute; the last condition then tells a
    // printed address from an early exit.
    if (!process.waitForStarted(60000) ||
        !waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 60000) ||
        !process.canReadLine()) {
      why = "the bus daemon did not come up";
      return;
    }
    const QByteArray address = process.readLine().trimmed();
    // Must come before the first call of QDBusConnection::sessionBus(): Qt opens that connection
    // once and keeps it, so a later change of the variable would leave the process on the user's
    // real bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    ready = QDBusConnection::sessionBus().isConnected();
    if (!ready) why = "cannot connect to the private bus";
  }
  void TearDown() override {
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
  }

  QProcess process;
  bool installed = false;
  bool ready = false;
  std::string why;
};
// Registered while globals are initialised, before the tests run. GoogleTest owns the object and
// deletes it, so this pointer must not be deleted.
PrivateBus* const bus = static_cast<PrivateBus*>(::testing::AddGlobalTestEnvironment(new PrivateBus));

// Another program on the bus: its own connection, calls answered through
// the event loop.
class BusClient {
 public:
  // A named connection of its own, separate from the session bus connection the player publishes
  // on. The name is shared across the process, so the destructor gives it up before the next
  // test's client opens it again.
  BusClient() : connection_(QDBusConnection::connectToBus(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("client"))) {}
  ~BusClient() { QDBusConnection::disconnectFromBus(QStringLiteral("client")); }

  // The service being called lives in this same process and answers from the event loop. A
  // blocking call would stop that loop and wait for a reply that can't be made, so the call is
  // asynchronous and waitUntil() keeps events running. If the wait runs out, the reply is an
  // invalid message, which the type checks in the tests reject.
  QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                    const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = connection_.asyncCall(message);
    waitUntil([&] { return pending.isFinished(); });
    return pending.reply();
  }
  // Reads through the standard Properties interface, which wraps the value in a variant of its
  // own. An error gives an invalid QVariant, which turns into an empty string, 0 or false in the
  // callers' conversions.
  QVariant property(const QString& interface, const QString& name) {
    const QDBusMessage reply = call(kName, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }
  QVariantMap metadata() {
    const QVariant value = property(kPlayer, QStringLiteral("Metadata"));
    QVariantMap map;
    // QtDBus hands over a nested map still in its wire form, so it is unpacked here.
    value.value<QDBusArgument>() >> map;
    return map;
  }
  QDBusMessage player(const QString& method, const QVariantList& arguments = {}) {
    return call(kName, kPath, kPlayer, method, arguments);
  }
  QDBusConnection& connection() { return connection_; }

 private:
  QDBusConnection connection_;
};

// Joins a signed-in application with a fake audio output to a client on the private bus. A test
// signs in, sets a queue on the player and then looks at it, or drives it, through the client. The
// environment's SetUp has run before any fixture is built, so the client finds the bus address
// set.
class Mpris : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus->installed) GTEST_SKIP() << "no private session bus: " << bus->why;
    ASSERT_TRUE(bus->ready) << bus->why;
    // Has to be replaced before signIn(), which boots the application with these services.
    world.makePlayback = [this] {
      plimo::PlaybackServices services = world.playback.services();
      services.controls = nullptr;  // the application's own: the session bus
      return services;
    };
  }

  plimo::AppState& signIn() { return world.bootSignedIn(); }

  // One short id yields the names the tests look for: "a" becomes item "pl:p1:a" with audio "m-a",
  // which the output loads as "/music/m-a.mp3".
  static PlaybackItem item(const std::string& id, std::optional<std::string> artist, std::int64_t durationMs) {
    PlaybackItem made;
    made.id = "pl:p1:" + id;
    made.title = "Песня " + id;
    made.artist = std::move(artist);
    made.durationMs = durationMs;
    made.audioMediaID = "m-" + id;
    return made;
  }

  // Waits for both signs: the player no longer reports a track as loading, and the output holds
  // this track's file. Calls that depend on a loaded track come after it.
  bool loaded(plimo::AppState& state, const std::string& id) {
    return waitUntil([&] {
      return !state.player()->loadingAudioID() && world.playback.output->loaded == "/music/m-" + id + ".mp3";
    });
  }

  plimo::test::StateWorld world;
  BusClient client;
};

TEST_F(Mpris, ThePlayerIsOnTheBusAndOpensNothing) {
  signIn();
  ASSERT_TRUE(MprisService::shared().isRegistered());
  EXPECT_EQ(MprisService::shared().serviceName(), kName);
  // Asks the bus itself for the list of names, over the client's connection, rather than trusting
  // the service's own answer.
  const QStringList names = client.connection().interface()->registeredServiceNames().value();
  EXPECT_TRUE(names.contains(kName));

  const QDBusMessage introspection =
      client.call(kName, kPath, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
  const QString xml = introspection.arguments().value(0).toString();
  EXPECT_TRUE(xml.contains(QStringLiteral("PlayPause")));
  EXPECT_TRUE(xml.contains(QStringLiteral("SetPosition")));
  // Opening links from the bus is not offered: the method is absent and the list of supported
  // schemes is empty.
  EXPECT_FALSE(xml.contains(QStringLiteral("OpenUri")));
  const QString root = QStringLiteral("org.mpris.MediaPlayer2");
  EXPECT_EQ(client.property(root, QStringLiteral("Identity")).toString(), QStringLiteral("Plimo"));
  EXPECT_TRUE(client.property(root, QStringLiteral("SupportedUriSchemes")).toStringList().isEmpty());
  EXPECT_TRUE(client.property(kPlayer, QStringLiteral("CanControl")).toBool());

  // A second instance (its own connection, as another process has) takes a
  // name of its own.
  {
    // The block ends the second service before its connection is closed below.
    QDBusConnection other = QDBusConnection::connectToBus(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("other"));
    MprisService second(other);
    // The plain name is taken by the shared service, so this one falls back to a name with a
    // suffix.
    EXPECT_TRUE(second.serviceName().startsWith(kName + QStringLiteral(".instance"))) << second.serviceName().toStdString();
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

// The fake output counts in milliseconds and the bus in microseconds, so the expected numbers are
// a thousand times the ones set here.
TEST_F(Mpris, StatusAndMetadataFollowThePlayer) {
  plimo::AppState& state = signIn();
  EXPECT_EQ(client.property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
  EXPECT_TRUE(client.metadata().isEmpty());

  // Track a is queued with length 0, so its length comes from the file: 183500 ms is shown as
  // 183500000.
  world.playback.output->durations["/music/m-a.mp3"] = 183500;
  state.player()->setQueue({item("a", std::nullopt, 0), item("b", "Исполнитель", 400000)}, 0);
  ASSERT_TRUE(loaded(state, "a"));
  ASSERT_TRUE(waitUntil([&] { return client.property(kPlayer, QStringLiteral("PlaybackStatus")) == "Playing"; }));
  QVariantMap shown = client.metadata();
  EXPECT_EQ(shown.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Песня a"));
  // A missing artist leaves the key out instead of sending an empty list.
  EXPECT_FALSE(shown.contains(QStringLiteral("xesam:artist")));
  EXPECT_EQ(shown.value(QStringLiteral("mpris:length")).toLongLong(), 183500000);
  // The track id on the bus is an object path derived from the item's id; SetPosition has to send
  // the same path back.
  EXPECT_EQ(shown.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>(), MprisService::trackPath("pl:p1:a"));

  state.player()->playback()->advance(false);
  ASSERT_TRUE(loaded(state, "b"));
  shown = client.metadata();
  EXPECT_EQ(shown.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Исполнитель")});
  // The library's length stands; the longer of it and the file's is shown.
  EXPECT_EQ(shown.value(QStringLiteral("mpris:length")).toLongLong(), 400000000);

  state.player()->playback()->togglePlayPause();
  EXPECT_EQ(client.property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
  world.playback.output->position = 2500;
  EXPECT_EQ(client.property(kPlayer, QStringLiteral("Position")).toLongLong(), 2500000);
  state.player()->stopPlayback();
  EXPECT_EQ(client.property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
  // Stopping empties the metadata too, so desktop controls don't go on showing the last track.
  EXPECT_TRUE(client.metadata().isEmpty());
}

TEST_F(Mpris, CallsOnTheBusDriveThePlayer) {
  plimo::AppState& state = signIn();
  plimo::test::FakeAudioOutput& output = *world.playback.output;
  output.durations = {{"/music/m-a.mp3", 60000}, {"/music/m-b.mp3", 60000}};
  state.player()->setQueue({item("a", std::nullopt, 60000), item("b", std::nullopt, 60000)}, 0);
  ASSERT_TRUE(loaded(state, "a"));
  const QDBusObjectPath track = MprisService::trackPath("pl:p1:a");

  client.player(QStringLiteral("PlayPause"));
  ASSERT_TRUE(waitUntil([&] { return !state.player()->isPlaying(); }));
  client.player(QStringLiteral("Play"));
  ASSERT_TRUE(waitUntil([&] { return state.player()->isPlaying(); }));
  client.player(QStringLiteral("Stop"));  // pauses, the queue stays
  ASSERT_TRUE(waitUntil([&] { return !state.player()->isPlaying(); }));
  EXPECT_EQ(state.player()->queue().size(), 2u);

  // 12345600 microseconds are cut down to 12345 whole milliseconds.
  client.player(QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(12345600)});
  ASSERT_TRUE(waitUntil([&] { return output.position == 12345; }));
  // A stale track, a negative position and one past the end are ignored.
  for (const QVariantList& ignored :
       {QVariantList{QVariant::fromValue(MprisService::trackPath("pl:p1:b")), qlonglong(1000000)},
        QVariantList{QVariant::fromValue(track), qlonglong(-1)},
        QVariantList{QVariant::fromValue(track), qlonglong(60000001)}})
    client.player(QStringLiteral("SetPosition"), ignored);
  // Seek is relative, and it also proves the calls above did nothing: 12345 + 1000 gives 13345.
  // Had the stale track's call been obeyed, the position would have been 1000 and the result 2000.
  // The last ignored value is one microsecond past the 60-second track.
  client.player(QStringLiteral("Seek"), {qlonglong(1000000)});
  // Waits for any change, not for the right value, so a wrong position shows up in the next check
  // with its number.
  ASSERT_TRUE(waitUntil([&] { return output.position != 12345; }));
  EXPECT_EQ(output.position, 13345);

  client.player(QStringLiteral("Next"));
  ASSERT_TRUE(loaded(state, "b"));
  client.player(QStringLiteral("Previous"));
  ASSERT_TRUE(loaded(state, "a"));

  const QDBusMessage refused = client.player(QStringLiteral("OpenUri"), {QStringLiteral("plimo://playlist-invite/x")});
  // A method the service doesn't have is answered with an error, not silence.
  EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
}

// The shared service outlives the player it controls. After world.quit() it must stay on the bus,
// report Stopped and still answer calls normally, without reaching for the player that is gone.
TEST_F(Mpris, AfterThePlayerIsGoneCallsDoNothing) {
  plimo::AppState& state = signIn();
  state.player()->setQueue({item("a", std::nullopt, 60000)}, 0);
  ASSERT_TRUE(loaded(state, "a"));
  world.quit();
  EXPECT_EQ(client.property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
  // Each call returns once the service has answered it.
  for (const char* method : {"PlayPause", "Next", "Previous"})
    EXPECT_EQ(client.player(QString::fromLatin1(method)).type(), QDBusMessage::ReplyMessage) << method;
  EXPECT_EQ(client.player(QStringLiteral("Seek"), {qlonglong(1000000)}).type(), QDBusMessage::ReplyMessage);
  // Work that the calls may have put off to the event loop runs here, while the test can still
  // catch its effects.
  plimo::test::drainPostedEvents();
  EXPECT_TRUE(MprisService::shared().isRegistered());
}

}  // namespace
