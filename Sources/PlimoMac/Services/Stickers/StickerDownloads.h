#pragma once

// The one source of sticker files: the file named by the sticker id in the
// sticker folder, else the server's copy, written into the folder for next
// time. Overlapping requests for one id share one read and at most one
// server request; a failed one leaves no trace, so the next request tries
// again. Files are never deleted.
//
// Lives on the main thread; file reads and writes run on worker threads.

#include "PlimoTransport/APIClient.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace plimo {

namespace detail {
struct StickerFetch;
}

class StickerDownloads : public QObject {
  Q_OBJECT
 public:
  // The downloader of the process, over StickerFiles::dir().
  static StickerDownloads& shared();
  // A downloader over `folder` (made when the first file is written).
  explicit StickerDownloads(QString folder, QObject* parent = nullptr);

  // The server client; without one only files already on disk are served.
  void setApi(std::shared_ptr<APIClient> api) { api_ = std::move(api); }
  const std::shared_ptr<APIClient>& api() const { return api_; }

  // The file bytes of a sticker id, or nothing. Only sticker ids name files.
  QCoro::Task<std::optional<QByteArray>> data(std::string id);

  // Files still being written into the folder by another thread (the drawn
  // stickers of the demonstration): reads wait until that work is done.
  void setFilling(QFuture<void> filling) { filling_ = std::move(filling); }

  const QString& folder() const { return folder_; }

 private:
  static QCoro::Task<std::optional<QByteArray>> fetch(QString path, QString folder, std::string id,
                                                      std::shared_ptr<APIClient> api);

  QString folder_;
  std::shared_ptr<APIClient> api_;
  std::optional<QFuture<void>> filling_;
  std::map<std::string, std::shared_ptr<detail::StickerFetch>> inflight_;
};

}  // namespace plimo
