/*
 * Keeps the added packs and their load state in step with the server, or with a local catalog when
 * one is set. start() stores the client, and its task hands that client to the downloader and runs
 * reload(), which fills the list; a toggle() that the server accepts runs reload() again instead
 * of editing the list itself. Server calls work on their own copy of the client pointer, since
 * reset() may drop the member while they are suspended. State that views show changes through the
 * setters, which emit the signals.
 */
#include "PlimoMac/Services/Stickers/StickerLibrary.h"

#include "PlimoMac/Services/Stickers/StickerDownloads.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/Async.h"

#include <QPointer>
#include <QStringList>

namespace plimo {

namespace {

constexpr std::int64_t kCatalogPage = 30;

std::string lowerTitle(const StickerPackDTO& pack) { return lowercased(pack.title.value_or("")); }

}  // namespace

StickerLibrary& StickerLibrary::shared() {
  static StickerLibrary* library = new StickerLibrary();
  return *library;
}

// The downloader is held by reference, so one passed in must outlive the library.
StickerLibrary::StickerLibrary(StickerDownloads* downloads, QObject* parent)
    : QObject(parent), downloads_(downloads ? *downloads : StickerDownloads::shared()) {}

void StickerLibrary::start(std::shared_ptr<APIClient> api) {
  api_ = api;
  spawn(this, [this, api](CancelToken) -> QCoro::Task<> {
    // If start(A) is followed by reset() before this task runs, the member is null and differs
    // from A, so the downloader does not get a signed-out client back.
    if (api_ != api) co_return;  // signed out (or in again) meanwhile
    downloads_.setApi(api);
    co_await reload();
  });
}

void StickerLibrary::reset() {
  api_.reset();
  downloads_.setApi(nullptr);
  // A reload still waiting holds the older number and drops its answer, so it cannot refill the
  // list cleared below.
  ++reloadGeneration_;
  setMine({});
  setLoad(Load::idle);
  setPackSheet(std::nullopt);
  setCatalogOpen(false);
}

// Signals even when the new list equals the old one, unlike the other setters here.
void StickerLibrary::setMine(std::vector<StickerPackDTO> packs) {
  mine_ = std::move(packs);
  emit mineChanged();
}

void StickerLibrary::setLoad(Load load) {
  if (load_ == load) return;
  load_ = load;
  emit loadChanged();
}

QString StickerLibrary::loadText() const {
  switch (load_) {
    case Load::idle: return QStringLiteral("idle");
    case Load::loading: return QStringLiteral("loading");
    case Load::ready: return QStringLiteral("ready");
    case Load::failed: return QStringLiteral("failed");
  }
  return {};
}

void StickerLibrary::setPackSheet(std::optional<StickerPackTarget> target) {
  if (packSheet_ == target) return;
  packSheet_ = std::move(target);
  emit packSheetChanged();
}

QString StickerLibrary::packSheetID() const {
  return packSheet_ ? QString::fromStdString(packSheet_->id) : QString();
}

// Inverse of packSheetID(): an empty text closes the sheet, and writing the id already open emits
// nothing.
void StickerLibrary::setPackSheetID(const QString& id) {
  if (id.isEmpty()) {
    setPackSheet(std::nullopt);
  } else {
    setPackSheet(StickerPackTarget{id.toStdString()});
  }
}

void StickerLibrary::setCatalogOpen(bool open) {
  if (catalogOpen_ == open) return;
  catalogOpen_ = open;
  emit catalogOpenChanged();
}

QCoro::Task<> StickerLibrary::reload() {
  if (!api_) co_return;  // demonstration mode keeps what its content set
  if (load_ != Load::ready) setLoad(Load::loading);
  // An older answer that lands after a newer reload started would put back
  // a list from before, say, a pack the user just added.
  const std::uint64_t generation = ++reloadGeneration_;
  std::shared_ptr<APIClient> api = api_;
  QPointer<StickerLibrary> self(this);
  // Stays empty only on failure; an account with no packs yields an empty list, which still counts
  // as ready.
  std::optional<std::vector<StickerPackDTO>> packs;
  try {
    packs = co_await api->myStickerPacks();
  } catch (const APIError&) {
  }
  // The pointer is tested first because the generation is a member. With two overlapping reloads
  // numbered 1 and 2, answer 1 finds the member at 2 and is dropped, whichever lands first.
  if (!self || generation != reloadGeneration_) co_return;
  if (packs) {
    setMine(std::move(*packs));
    setLoad(Load::ready);
  } else if (load_ != Load::ready) {
    setLoad(Load::failed);
  }
}

QCoro::Task<std::optional<std::vector<StickerPackDTO>>> StickerLibrary::catalog(std::string kind, std::string query) {
  if (mockCatalog_) {
    // A query of spaces alone becomes an empty needle and matches each pack of the kind.
    const std::string needle = lowercased(trimmed(query, TrimSet::spacesAndTabs));
    std::vector<StickerPackDTO> found;
    for (const auto& pack : *mockCatalog_) {
      if (pack.kind != kind) continue;  // a pack without a kind is never found
      if (!needle.empty() && lowerTitle(pack).find(needle) == std::string::npos) continue;
      found.push_back(pack);
    }
    co_return found;
  }
  if (!api_) co_return std::nullopt;
  std::shared_ptr<APIClient> api = api_;
  try {
    co_return co_await api->stickerCatalog(std::move(kind), std::move(query), kCatalogPage, 0);
  } catch (const APIError&) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<StickerPackDTO>> StickerLibrary::pack(std::string id) {
  const std::string lowerID = lowercased(id);
  if (mockCatalog_) {
    for (const auto& pack : *mockCatalog_)
      if (lowercased(pack.pack_id) == lowerID) co_return pack;
    co_return std::nullopt;
  }
  if (!api_) co_return std::nullopt;
  std::shared_ptr<APIClient> api = api_;
  try {
    co_return co_await api->stickerPack(lowerID);
  } catch (const APIError&) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<bool>> StickerLibrary::toggle(std::string id, bool added) {
  if (mockCatalog_) {
    // Callers pass lower-case ids; the argument is compared as given.
    for (auto& pack : *mockCatalog_) {
      if (lowercased(pack.pack_id) != id) continue;
      pack.added = !added;
      // Rebuilt from the whole catalog, so the added packs keep catalog order, not the order of
      // adding.
      std::vector<StickerPackDTO> now;
      for (const auto& p : *mockCatalog_)
        if (p.added == true) now.push_back(p);
      setMine(std::move(now));
      co_return !added;
    }
  }
  if (!api_) co_return std::nullopt;
  std::shared_ptr<APIClient> api = api_;
  QPointer<StickerLibrary> self(this);
  try {
    if (added) {
      co_await api->removeStickerPack(id);
    } else {
      co_await api->addStickerPack(id);
    }
  } catch (const APIError&) {
    co_return std::nullopt;
  }
  // The server has already accepted the change, so a failed reload does not alter the result,
  // which depends on the argument alone.
  if (self) co_await reload();
  co_return !added;
}

QString StickerLibrary::subtitle(const StickerPackDTO& pack) {
  QStringList parts;
  if (pack.author) {
    const std::string author = trimmed(*pack.author, TrimSet::spacesAndTabs);
    if (!author.empty()) parts << QString::fromStdString(author);
  }
  // The stated count wins over the stickers present: count 12 with 3 stickers gives "12 шт.", no
  // count with 3 stickers gives "3 шт.", and neither gives "0 шт.".
  const std::int64_t count =
      pack.count ? *pack.count : (pack.stickers ? std::int64_t(pack.stickers->size()) : std::int64_t{0});
  parts << QString::number(count) + QStringLiteral(" шт.");
  if (pack.animated == true) parts << QStringLiteral("анимированные");
  return parts.join(QStringLiteral(" · "));
}

}  // namespace plimo
