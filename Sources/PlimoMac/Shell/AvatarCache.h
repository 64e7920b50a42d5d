#pragma once

// The one place that knows whose avatar is which picture and where to get its
// pixels: a registry from avatar key ("me", "peer:<user>", "group:<group>",
// "channel:<channel>"; compared lower-cased) to avatar hash, and the images by
// hash in memory, on disk ("Plimo/avatars" in the user's caches folder) and on
// the server ("users/avatars/" plus the hash).
//
// A hash is server text: it reaches the request path only as one
// percent-encoded segment and the disk only as one safe file-name segment.
//
// Main thread only, except memoryImage(), which the QML image loader reads
// from its own thread.

#include "PlimoTransport/APIClient.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace plimo {

namespace detail {
struct AvatarLookup;
}

class AvatarCache : public QObject {
  Q_OBJECT
 public:
  // The shared cache of the process, made on first use, with its folder in
  // the user's caches folder.
  static AvatarCache& shared();
  // A cache whose files live in `folder` (made now when missing; a failure
  // only means later reads and writes fail).
  explicit AvatarCache(QString folder, QObject* parent = nullptr);

  // Records that the avatar of `key` is the picture `hash`. Both are
  // lower-cased; a missing hash or one that is not 64 characters long is
  // ignored and keeps the previous entry. hashesChanged() is emitted only when
  // the stored hash actually changes. (A registration in the Swift sense;
  // `register` is a reserved word in C++.)
  void registerHash(std::string_view key, const std::optional<std::string>& hash);

  // key (lower-cased) -> hash (lower-cased).
  const std::map<std::string, std::string>& hashes() const { return hashes_; }
  // The hash registered for `key`, looked up lower-cased.
  std::optional<std::string> hashFor(std::string_view key) const;

  // The decoded picture already held in memory for a hash, if any. Safe from
  // any thread.
  std::optional<QImage> memoryImage(const std::string& hash) const;

  // The server client for downloads; the session's start-up sets it. Without
  // one, pictures come only from memory and disk.
  void setApi(std::shared_ptr<APIClient> api) { api_ = std::move(api); }

  // The picture of a hash from memory, else disk, else the server; nothing
  // when it cannot be had. Concurrent calls for one hash share one lookup and
  // its result. Bytes that do not decode mark the hash failed for the rest of
  // the process; a failed download does not.
  QCoro::Task<std::optional<QImage>> image(std::string hash);

  // Where a hash's picture is stored.
  QString filePath(std::string_view hash) const;
  const QString& folder() const { return folder_; }

 signals:
  void hashesChanged();

 private:
  QCoro::Task<std::optional<QImage>> lookup(std::string hash, std::shared_ptr<APIClient> api);

  QString folder_;
  std::map<std::string, std::string> hashes_;
  std::shared_ptr<APIClient> api_;
  std::set<std::string> failed_;
  std::map<std::string, std::shared_ptr<detail::AvatarLookup>> inFlight_;

  mutable QMutex imagesMutex_;
  std::map<std::string, QImage> images_;  // never evicted
};

}  // namespace plimo
