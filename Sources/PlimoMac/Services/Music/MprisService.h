#pragma once

// The desktop's media controls on Linux: an MPRIS player on the session bus
// (org.mpris.MediaPlayer2 and its .Player interface), which GNOME, KDE and
// the media keys talk to. One registration per process; each signed-in
// player attaches to it in turn. Every local process on the bus can call it,
// so it offers no way to open links or files, and it checks what it is told.

#include "PlimoMac/Services/Music/NowPlaying.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace plimo {

class MprisService final : public QObject, public MediaControls {
  Q_OBJECT
 public:
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

  // Registers on `bus` as org.mpris.MediaPlayer2.plimo, or with
  // ".instance<pid>" appended when another instance holds that name. On a bus
  // that is not connected it stays unregistered and only keeps the state.
  explicit MprisService(QDBusConnection bus, QObject* parent = nullptr);
  ~MprisService() override;

  // The process's service on the session bus, made on first use.
  static MprisService& shared();

  bool isRegistered() const { return !serviceName_.isEmpty(); }
  const QString& serviceName() const { return serviceName_; }

  void attach(const void* owner, Client client) override;
  void detach(const void* owner) override;
  void publish(const NowPlayingInfo& info) override;
  void seeked(std::int64_t positionMs) override;

  // The D-Bus view of the state; the adaptors read these.
  QString playbackStatus() const;
  QVariantMap metadata() const;
  qlonglong positionUs() const;
  // The object path that names the current item on the bus.
  static QDBusObjectPath trackPath(const std::string& itemID);

  // The calls of the .Player interface.
  void command(RemoteCommands::Command::Kind kind);
  void seekBy(qlonglong offsetUs);
  void setPosition(const QDBusObjectPath& track, qlonglong positionUs);

 signals:
  void seekedTo(qlonglong positionUs);

 private:
  void propertiesChanged(const QVariantMap& changed);
  std::optional<qlonglong> lengthUs() const;

  QDBusConnection bus_;
  QString serviceName_;
  const void* owner_ = nullptr;
  Client client_;
  NowPlayingInfo info_;
};

// org.mpris.MediaPlayer2: who the player is. Nothing can be opened through it.
class MprisRootAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ no)
  Q_PROPERTY(bool CanRaise READ no)
  Q_PROPERTY(bool HasTrackList READ no)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ none)
  Q_PROPERTY(QStringList SupportedMimeTypes READ none)

 public:
  explicit MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service) {}
  bool no() const { return false; }
  QString identity() const { return QStringLiteral("Plimo"); }
  QString desktopEntry() const { return QStringLiteral("plimo"); }
  QStringList none() const { return {}; }

 public slots:
  void Raise() {}
  void Quit() {}
};

// org.mpris.MediaPlayer2.Player: the transport, the position and the
// current item. Stop pauses: stopping would empty the user's queue.
class MprisPlayerAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(double Rate READ one)
  Q_PROPERTY(double MinimumRate READ one)
  Q_PROPERTY(double MaximumRate READ one)
  Q_PROPERTY(double Volume READ one)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(bool CanGoNext READ yes)
  Q_PROPERTY(bool CanGoPrevious READ yes)
  Q_PROPERTY(bool CanPlay READ yes)
  Q_PROPERTY(bool CanPause READ yes)
  Q_PROPERTY(bool CanSeek READ yes)
  Q_PROPERTY(bool CanControl READ yes)

 public:
  explicit MprisPlayerAdaptor(MprisService* service);
  QString playbackStatus() const { return service_->playbackStatus(); }
  QVariantMap metadata() const { return service_->metadata(); }
  qlonglong position() const { return service_->positionUs(); }
  double one() const { return 1.0; }
  bool yes() const { return true; }

 public slots:
  void Next() { service_->command(RemoteCommands::Command::Kind::next); }
  void Previous() { service_->command(RemoteCommands::Command::Kind::previous); }
  void Pause() { service_->command(RemoteCommands::Command::Kind::pause); }
  void PlayPause() { service_->command(RemoteCommands::Command::Kind::toggle); }
  void Stop() { service_->command(RemoteCommands::Command::Kind::pause); }
  void Play() { service_->command(RemoteCommands::Command::Kind::play); }
  void Seek(qlonglong Offset) { service_->seekBy(Offset); }
  void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) { service_->setPosition(TrackId, Position); }

 signals:
  void Seeked(qlonglong Position);

 private:
  MprisService* service_;
};

}  // namespace plimo
