#include "PlimoMac/Services/Music/MusicSelfCheck.h"

#include "PlimoCrypto/PlaylistKeys.h"
#include "PlimoMac/Services/Music/AudioPlayer.h"
#include "PlimoMac/Services/Music/MusicFiles.h"
#include "PlimoMac/Services/Music/MusicTags.h"
#include "PlimoModels/MusicHelpers.h"
#include "PlimoTransport/Async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace plimo::MusicSelfCheck {

namespace {

// A failed step; what() is the text printed after "FAILED ".
struct CheckFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How long the check lets the file play, and how much longer it waits for
// playback to start when the output is slow to begin.
constexpr std::chrono::milliseconds kPlayFor{1200};
constexpr std::chrono::milliseconds kStartLimit{10'000};

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The decrypted cache holds other people's end-to-end content: the folder is
// the user's own, not a link, and closed to everyone else.
QDir privateFolder(const QString& path) {
  const QFileInfo info(path);
  if (info.isSymLink() || (info.exists() && (!info.isDir() || info.ownerId() != ::getuid())))
    throw CheckFailure("cacheUnavailable");
  if (!QDir().mkpath(path) ||
      !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
    throw CheckFailure("cacheUnavailable");
  return QDir(path);
}

Bytes readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw CheckFailure("fileNotReadable");
  const QByteArray data = file.readAll();
  return Bytes(data.begin(), data.end());
}

void writeAtomically(const QString& path, const QByteArray& data) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly) || file.write(data) != data.size() ||
      !file.commit())
    throw CheckFailure("writeFailed");
}

// Opens media sealed under one of `keys`, trying them in order.
Bytes openWithFirstFittingKey(const Bytes& sealed, const std::vector<Bytes>& keys) {
  for (const Bytes& key : keys) {
    try {
      return PlaylistKeys::decrypt(sealed, key);
    } catch (const std::exception&) {
      // Not this key.
    }
  }
  throw CheckFailure("wrongKey");
}

QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

void cleanUp(const QDir& folder, const QString& id) {
  for (const char* extension : {"mp3", "m4a", "ogg", "flac", "wav", "art", "none"})
    QFile::remove(folder.filePath(id + QLatin1Char('.') + QLatin1String(extension)));
}

}  // namespace

QString standardCacheFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/PlimoMusic");
}

QCoro::Task<> run(QString path, QString cacheFolder, std::function<void(const QString&)> print) {
  const QString id = QStringLiteral("selfcheck-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
  std::optional<QDir> folder;
  AudioPlayer player;
  try {
    folder = privateFolder(cacheFolder);
    const Bytes plain = readAll(path);
    const Bytes key = PlaylistKeys::newContentKey();
    Bytes sealed;
    try {
      sealed = PlaylistKeys::encrypt(plain, key);
    } catch (const std::exception&) {
      throw CheckFailure("sealFailed");
    }
    const Bytes opened = openWithFirstFittingKey(sealed, {PlaylistKeys::newContentKey(), key});

    const QString name = id + QLatin1Char('.') + QString::fromStdString(AudioContainer::fileExtension(opened));
    const QString written = folder->filePath(name);
    writeAtomically(written, QByteArray(reinterpret_cast<const char*>(opened.data()), static_cast<qsizetype>(opened.size())));
    bool identical = false;
    try {
      identical = readAll(written) == plain;
    } catch (const CheckFailure&) {
      identical = false;
    }

    // Title, artist and length as the library reads a file's tags (title
    // and artist trimmed, none when blank), and the cover as the music views
    // find it: through the cache, which extracts it once beside the audio.
    const MusicTags read = co_await MusicTags::of(written);
    const auto shown = [](const std::optional<std::string>& value) {
      return value ? QString::fromStdString(*value) : QStringLiteral("-");
    };
    const QString title = shown(read.title);
    const QString artist = shown(read.artist);
    MusicFiles cache(folder->path());
    const bool cover = (co_await cache.artwork(id.toStdString())).has_value();

    player.setVolume(0);
    try {
      co_await player.loadFile(written);
    } catch (const std::exception& error) {
      throw CheckFailure(error.what());
    }
    player.play();
    co_await sleep(kPlayFor);
    // On a busy machine the output may not have started within that time,
    // and the position read then would still be the start: the check goes on
    // once the player reports that playback has moved (or gives up waiting).
    if (player.isPlaying() && player.positionMs() <= 0) {
      const CancelToken moved = CancelToken::make();
      player.onProgress = [moved](std::int64_t ms) {
        if (ms > 0) moved.cancel();
      };
      // A file that breaks instead ends the wait as well.
      player.onFailure = [moved](const AudioError&) { moved.cancel(); };
      co_await sleep(kStartLimit, moved);
      player.onProgress = nullptr;
      player.onFailure = nullptr;
    }

    print(QStringLiteral("music-check: file=%1 sealed=%2b plain=%3b identical=%4")
              .arg(QString(name).replace(id, QStringLiteral("<id>")))
              .arg(sealed.size())
              .arg(plain.size())
              .arg(yesNo(identical)));
    print(QStringLiteral("music-check: title=%1 artist=%2 duration=%3ms cover=%4")
              .arg(title, artist)
              .arg(read.durationMs)
              .arg(yesNo(cover)));
    print(QStringLiteral("music-check: playing=%1 position=%2ms of %3ms")
              .arg(yesNo(player.isPlaying()))
              .arg(player.positionMs())
              .arg(player.durationMs()));
    player.stop();
  } catch (const std::exception& error) {
    player.stop();
    print(QStringLiteral("music-check: FAILED ") + QString::fromUtf8(error.what()));
  }
  if (folder) cleanUp(*folder, id);
}

}  // namespace plimo::MusicSelfCheck
