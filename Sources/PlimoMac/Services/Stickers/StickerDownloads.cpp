#include "PlimoMac/Services/Stickers/StickerDownloads.h"

#include "PlimoMac/Platform/AppFolders.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "PlimoTransport/Async.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent>

#include <coroutine>
#include <vector>

namespace plimo {

// One download under way: callers that join it are resumed on the next turn
// of the event loop once its result is in.
struct detail::StickerFetch {
  bool done = false;
  std::optional<QByteArray> result;
  std::vector<std::coroutine_handle<>> waiters;

  void finish(std::optional<QByteArray> bytes) {
    done = true;
    result = std::move(bytes);
    for (auto waiter : std::exchange(waiters, {})) postToEventLoop([waiter] { waiter.resume(); });
  }
};

namespace {

struct JoinFetch {
  std::shared_ptr<detail::StickerFetch> fetch;
  bool await_ready() const noexcept { return fetch->done; }
  void await_suspend(std::coroutine_handle<> h) const { fetch->waiters.push_back(h); }
  void await_resume() const noexcept {}
};

}  // namespace

StickerDownloads& StickerDownloads::shared() {
  static StickerDownloads* downloads = new StickerDownloads(StickerFiles::dir());
  return *downloads;
}

StickerDownloads::StickerDownloads(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

QCoro::Task<std::optional<QByteArray>> StickerDownloads::data(std::string id) {
  // The id names a file: anything but a sticker id could leave the folder.
  if (!StickerFiles::isValidID(id)) co_return std::nullopt;

  if (filling_) {
    QPointer<StickerDownloads> self(this);
    QFuture<void> filling = *filling_;
    co_await filling;
    if (!self) co_return std::nullopt;
    if (filling_ && filling_->isFinished()) filling_.reset();
  }

  if (const auto running = inflight_.find(id); running != inflight_.end()) {
    JoinFetch join{running->second};  // named: GCC 12 destroys a braced temporary awaiter twice
    co_await join;
    std::optional<QByteArray> shared = join.fetch->result;
    co_return shared;
  }

  auto shared = std::make_shared<detail::StickerFetch>();
  inflight_[id] = shared;
  QPointer<StickerDownloads> self(this);
  std::optional<QByteArray> result =
      co_await fetch(folder_ + QLatin1Char('/') + QString::fromStdString(id), folder_, id, api_);
  if (self) inflight_.erase(id);
  shared->finish(result);
  co_return result;
}

QCoro::Task<std::optional<QByteArray>> StickerDownloads::fetch(QString path, QString folder, std::string id,
                                                               std::shared_ptr<APIClient> api) {
  QFuture<QByteArray> reading = QtConcurrent::run([path] {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  });
  QByteArray stored = co_await reading;
  if (!stored.isEmpty()) co_return stored;  // an empty file counts as missing
  if (!api) co_return std::nullopt;

  Bytes fetched;
  try {
    fetched = co_await api->stickerFile(id);
  } catch (const APIError&) {
    co_return std::nullopt;
  }
  if (fetched.empty()) co_return std::nullopt;  // nothing worth keeping

  QByteArray bytes(reinterpret_cast<const char*>(fetched.data()), qsizetype(fetched.size()));
  QFuture<void> writing = QtConcurrent::run([path, folder, bytes] {
    // A failed write only means the next launch fetches the file again.
    AppFolders::makePrivateFolder(folder);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) file.commit();
  });
  co_await writing;
  co_return bytes;
}

}  // namespace plimo
