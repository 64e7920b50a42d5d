#pragma once

// The local plaintext files of attachments: one private folder ("PlimoMedia"
// in the user's caches folder, 0700) holding each attachment under its blob id
// and file extension. The send pipeline stores what the user sends here, first
// under the optimistic message's local id and then under the uploaded blob's
// id, so bubbles show it without a download.
//
// Blob ids and file names come from peers: they name files only as one safe
// path segment. Writes run off the main thread and are atomic. Main thread
// only otherwise.

#include "PlimoModels/Bytes.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoTransport/APIClient.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plimo {

class MediaLoader : public QObject {
 public:
  // The standard folder: "PlimoMedia" in the user's caches folder; empty
  // (no cache at all) when there is no caches folder.
  static QString standardFolder();

  // The extension of the cache file, dot included: the file name's own from
  // its last dot (case kept; a leading dot does not count), when it is a
  // plain one of at most 16 characters; else by the MIME type (".jpg",
  // ".m4a", ...), ".bin" for types the table does not know.
  static QString fileExtension(const MediaRef& media);
  // A blob id that may name a file and a download: not empty, at most 200
  // bytes, no leading dot, no separators or control characters. Real ids
  // (UUIDs, "local-" ids) all pass; anything else is never loaded.
  static bool isUsableBlobID(std::string_view id);

  // Makes `folder` (private to the user) when missing; a failure is ignored
  // and only means later writes fail.
  explicit MediaLoader(QString folder = standardFolder(), QObject* parent = nullptr);

  // The server client for downloads; the session's start-up hands it over.
  void setApi(std::shared_ptr<APIClient> api) { api_ = std::move(api); }
  const std::shared_ptr<APIClient>& api() const { return api_; }

  // Writes the plaintext to the cache file of `media` and records it for the
  // blob id; a failed write is ignored.
  QCoro::Task<> store(Bytes bytes, MediaRef media);
  // The same for bytes the send pipeline shares: a large file is written
  // without another copy of it in memory. The write counts as under way from
  // the call on (see storedFile).
  QCoro::Task<> store(std::shared_ptr<const Bytes> bytes, MediaRef media);
  // The same for bytes still being made by other work (a picture being
  // drawn on a worker thread): the write counts as under way from the call
  // on and starts once they are there; none is made when they never come.
  QCoro::Task<> store(QFuture<Bytes> making, MediaRef media);
  // The cached file `from` also stands under the blob id of `media` (the
  // uploaded blob of a file sent under its local id): the same file on disk
  // where the folder allows it, else a copy; nothing is read into memory.
  QCoro::Task<> storeSame(QString from, MediaRef media);

  // Where the file of `media` lives in the cache: the blob id followed by
  // fileExtension(); empty for an unusable blob id or without a cache.
  QString cacheURL(const MediaRef& media) const;

  // The file recorded for a blob id by store(), if any.
  std::optional<QString> knownFile(const std::string& blobID) const;
  // The same once a store() of that blob id still under way has ended: the
  // file when it was written and is still there.
  QCoro::Task<std::optional<QString>> storedFile(std::string blobID);

  // The local plaintext file of an attachment: the one a store() under way
  // writes, once written; else the one recorded or already in the cache, else
  // downloaded and decrypted once (callers asking for a blob that is being
  // fetched wait for that fetch). None on any failure or before the
  // session's server client is set.
  QCoro::Task<std::optional<QString>> localURL(MediaRef media);

  const QString& folder() const { return folder_; }

  // Sign-out: deletes every cached plaintext file, forgets the server client,
  // and drops what downloads and writes still running bring later.
  void wipe();

 private:
  QString folder_;
  std::shared_ptr<APIClient> api_;
  std::map<std::string, QString> files_;
  // Awaits a write of the file `path` for `blobID`, recorded under way
  // until it ends, and records the file once written.
  QCoro::Task<> record(QFuture<bool> writing, QString path, std::string blobID);

  struct Fetch;
  std::map<std::string, std::shared_ptr<Fetch>> fetches_;
  // store() calls under way, by blob id.
  std::map<std::string, std::shared_ptr<Fetch>> writes_;
  // Advances with every wipe: work that began before one drops its result.
  // Shared with that work, which may end after the loader (a quit): only a
  // wipe drops a result, the loader's end does not.
  std::shared_ptr<std::uint64_t> generation_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace plimo
