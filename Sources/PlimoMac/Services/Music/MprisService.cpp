/*
 * Keeps the latest now-playing info and shows it on D-Bus as a media player, passing desktop
 * commands back to the attached client. The constructor makes the two adaptors, then registers the
 * object path and a bus name; with no name held, the state is still kept but no change signals go
 * out. State flows outward through publish(), which announces only differences. Commands arrive
 * through the adaptor's slots and end in client_.handle, so without a client they do nothing.
 */
#include "PlimoMac/Services/Music/MprisService.h"

#include "PlimoMac/Services/Music/MusicNames.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace plimo {

namespace {

constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// Rounds to the nearest microsecond instead of truncating, so a binary fraction just under a whole
// value does not lose one; 215.5 s becomes 215500000.
qlonglong microseconds(double seconds) { return static_cast<qlonglong>(std::llround(seconds * 1e6)); }

}  // namespace

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {
  // Signal to signal: seekedTo reaches the bus under the adaptor's name, Seeked.
  connect(service, &MprisService::seekedTo, this, &MprisPlayerAdaptor::Seeked);
}

MprisService::MprisService(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  // The adaptors are children of this object, which deletes them; ExportAdaptors below exports
  // what it finds among those children.
  new MprisRootAdaptor(this);
  new MprisPlayerAdaptor(this);
  if (!bus_.isConnected()) return;
  // The object is exported before a name is claimed, so whoever sees the name appear finds the
  // object already there.
  if (!bus_.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors)) return;
  const QString base = QStringLiteral("org.mpris.MediaPlayer2.plimo");
  // The plain name is tried first; if it is taken, process 4242 asks for
  // org.mpris.MediaPlayer2.plimo.instance4242.
  for (const QString& name : {base, base + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid())}) {
    if (bus_.registerService(name)) {
      serviceName_ = name;
      return;
    }
  }
  // Neither name was granted. serviceName_ is still empty, so the destructor would return early
  // and leave the object exported; it is withdrawn here.
  bus_.unregisterObject(QString::fromLatin1(kObjectPath));
}

MprisService::~MprisService() {
  if (!isRegistered()) return;
  bus_.unregisterService(serviceName_);
  bus_.unregisterObject(QString::fromLatin1(kObjectPath));
}

MprisService& MprisService::shared() {
  // The application object is the parent and deletes the service, so the first call has to come
  // after that object exists.
  static MprisService* service = new MprisService(QDBusConnection::sessionBus(), QCoreApplication::instance());
  return *service;
}

// The latest caller replaces the earlier one. The owner pointer serves only as an identity to
// compare and is never dereferenced.
void MprisService::attach(const void* owner, Client client) {
  owner_ = owner;
  client_ = std::move(client);
}

void MprisService::detach(const void* owner) {
  // If A attaches, then B, a late detach from A must not cut off B.
  if (owner != owner_) return;
  owner_ = nullptr;
  client_ = {};
  publish(NowPlayingInfo{});
}

// Compares what the bus would see before and after the assignment, so the old views must be taken
// first. Pausing the same item sends PlaybackStatus alone; a repeated identical publish sends
// nothing.
void MprisService::publish(const NowPlayingInfo& info) {
  const QString oldStatus = playbackStatus();
  const QVariantMap oldMetadata = metadata();
  info_ = info;
  QVariantMap changed;
  if (playbackStatus() != oldStatus) changed.insert(QStringLiteral("PlaybackStatus"), playbackStatus());
  if (metadata() != oldMetadata) changed.insert(QStringLiteral("Metadata"), metadata());
  if (!changed.isEmpty()) propertiesChanged(changed);
}

void MprisService::seeked(std::int64_t positionMs) { emit seekedTo(static_cast<qlonglong>(positionMs) * 1000); }

QString MprisService::playbackStatus() const {
  switch (info_.state) {
    case NowPlayingInfo::State::playing: return QStringLiteral("Playing");
    case NowPlayingInfo::State::paused: return QStringLiteral("Paused");
    case NowPlayingInfo::State::stopped: break;
  }
  return QStringLiteral("Stopped");
}

// The first 12 digest bytes give 24 hex digits, all legal in an object path. The same id gives the
// same path each time, which setPosition() relies on to recognise the current track.
QDBusObjectPath MprisService::trackPath(const std::string& itemID) {
  // Item ids hold ":" and other characters an object path may not.
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(itemID), QCryptographicHash::Sha256);
  return QDBusObjectPath(QStringLiteral("/org/plimo/track/t") + QString::fromLatin1(digest.left(12).toHex()));
}

QVariantMap MprisService::metadata() const {
  QVariantMap map;
  if (info_.state == NowPlayingInfo::State::stopped) return map;
  // Wrapped as an object path, not a string, so it keeps that type on the bus.
  map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackPath(info_.itemID)));
  map.insert(QStringLiteral("xesam:title"), shownName(info_.title));
  if (info_.artist) map.insert(QStringLiteral("xesam:artist"), QStringList{shownName(*info_.artist)});
  map.insert(QStringLiteral("mpris:length"), microseconds(info_.durationSeconds));
  if (info_.artworkFile) map.insert(QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(*info_.artworkFile).toString());
  return map;
}

// The position is not stored: each read asks the client, in milliseconds, and scales it.
qlonglong MprisService::positionUs() const {
  if (info_.state == NowPlayingInfo::State::stopped || !client_.positionMs) return 0;
  return static_cast<qlonglong>(client_.positionMs()) * 1000;
}

// No length means stopped, and makes both seekBy() and setPosition() do nothing.
std::optional<qlonglong> MprisService::lengthUs() const {
  if (info_.state == NowPlayingInfo::State::stopped) return std::nullopt;
  return microseconds(info_.durationSeconds);
}

void MprisService::command(RemoteCommands::Command::Kind kind) {
  if (client_.handle) client_.handle(RemoteCommands::Command{kind});
}

void MprisService::seekBy(qlonglong offsetUs) {
  const std::optional<qlonglong> length = lengthUs();
  if (!length || !client_.handle) return;
  // The target stays within the track: at 195 s of 200 s, an offset of +10 s gives 205000000, cut
  // to 200000000, and the client gets 200.0 seconds. A jump back past the start gives 0.
  const qlonglong target = std::clamp(positionUs() + offsetUs, qlonglong(0), *length);
  client_.handle(RemoteCommands::Command{RemoteCommands::Command::Kind::seek, static_cast<double>(target) / 1e6});
}

void MprisService::setPosition(const QDBusObjectPath& track, qlonglong positionUs) {
  const std::optional<qlonglong> length = lengthUs();
  // A stale track id, or a position outside the track, is ignored.
  if (!length || !client_.handle || track != trackPath(info_.itemID)) return;
  // Both ends are accepted. Unlike seekBy(), a value outside is dropped, not clamped.
  if (positionUs < 0 || positionUs > *length) return;
  client_.handle(RemoteCommands::Command{RemoteCommands::Command::Kind::seek, static_cast<double>(positionUs) / 1e6});
}

void MprisService::propertiesChanged(const QVariantMap& changed) {
  if (!isRegistered()) return;
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                   QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  // The arguments are the interface, the new values and the list of properties named without a
  // value, empty here because the values are sent along.
  signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
  bus_.send(signal);
}

}  // namespace plimo
