/*
 * Lists, adds and removes sticker packs, downloads sticker files and derives the server's origin
 * from its configuration. Records keep ids as received; id() and coverID() give the lower-cased
 * form, which is the one to compare. The pack requests go through the client's usual helpers,
 * while file downloads use the shared session and check the status themselves.
 */
#include "PlimoTransport/StickersAPI.h"

#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/APIClient.h"
#include "PlimoTransport/QueryEncoding.h"

namespace plimo {

// ---- records --------------------------------------------------------------

std::string StickerDTO::id() const { return lowercased(sticker_id); }

StickerDTO StickerDTO::fromJson(const Json& j) {
  StickerDTO s;
  s.sticker_id = json::req<std::string>(j, "sticker_id");
  s.emoji = json::opt<std::string>(j, "emoji");
  s.width = json::opt<std::int64_t>(j, "width");
  s.height = json::opt<std::int64_t>(j, "height");
  s.animated = json::opt<bool>(j, "animated");
  s.mime = json::opt<std::string>(j, "mime");
  return s;
}

std::string StickerPackDTO::id() const { return lowercased(pack_id); }

// False when the kind is absent, and the match is case-sensitive.
bool StickerPackDTO::isEmoji() const { return kind == "emoji"; }

// A named cover wins, even if it is not among the stickers or is an empty text; otherwise the
// first sticker stands in. Nothing when neither exists, as for a pack without a sticker list.
std::optional<std::string> StickerPackDTO::coverID() const {
  if (cover_sticker_id) return lowercased(*cover_sticker_id);
  if (stickers && !stickers->empty()) return stickers->front().id();
  return std::nullopt;
}

StickerPackDTO StickerPackDTO::fromJson(const Json& j) {
  StickerPackDTO p;
  p.pack_id = json::req<std::string>(j, "pack_id");
  p.kind = json::opt<std::string>(j, "kind");
  p.title = json::opt<std::string>(j, "title");
  p.author = json::opt<std::string>(j, "author");
  p.cover_sticker_id = json::opt<std::string>(j, "cover_sticker_id");
  p.count = json::opt<std::int64_t>(j, "count");
  p.animated = json::opt<bool>(j, "animated");
  p.featured = json::opt<bool>(j, "featured");
  p.added = json::opt<bool>(j, "added");
  p.stickers = json::opt<std::vector<StickerDTO>>(j, "stickers");
  return p;
}

StickerPacksDTO StickerPacksDTO::fromJson(const Json& j) {
  return {json::req<std::vector<StickerPackDTO>>(j, "packs")};
}

// ---- endpoints ------------------------------------------------------------

QCoro::Task<std::vector<StickerPackDTO>> APIClient::stickerCatalog(std::optional<std::string> kind, std::string query,
                                                                   std::int64_t limit, std::int64_t offset) {
  // A limit of 20 and an offset of 40 give "stickers/packs?limit=20&offset=40". These two always
  // come first, so the later items can simply start with "&".
  std::string path = "stickers/packs?limit=" + std::to_string(limit) + "&offset=" + std::to_string(offset);
  // An empty kind is still sent, with an empty value.
  if (kind) path += "&kind=" + queryComponent(*kind);
  // A blank query is dropped rather than sent empty. Spaces inside stay: " cat party " is sent as
  // "&q=cat%20party".
  const std::string search = trimmed(query, TrimSet::whitespacesAndNewlines);
  if (!search.empty()) path += "&q=" + queryComponent(search);
  auto reply = co_await get<StickerPacksDTO>(std::move(path));
  // A member of a local is not moved implicitly on return; without std::move the whole list would
  // be copied.
  co_return std::move(reply.packs);
}

QCoro::Task<StickerPackDTO> APIClient::stickerPack(std::string packId) {
  std::string path = "stickers/packs/" + pathSegment(packId);
  co_return co_await get<StickerPackDTO>(std::move(path));
}

QCoro::Task<std::vector<StickerPackDTO>> APIClient::myStickerPacks() {
  auto reply = co_await get<StickerPacksDTO>("stickers/mine");
  co_return std::move(reply.packs);
}

QCoro::Task<> APIClient::addStickerPack(std::string packId) {
  std::string path = "stickers/mine/" + pathSegment(packId);
  co_await postNoContent(std::move(path), std::nullopt, "POST");
}

QCoro::Task<> APIClient::removeStickerPack(std::string packId) {
  std::string path = "stickers/mine/" + pathSegment(packId);
  co_await postNoContent(std::move(path), std::nullopt, "DELETE");
}

// Lower-cases the id before escaping it, unlike the pack requests, which send packId as given.
QCoro::Task<Bytes> APIClient::stickerFile(std::string stickerId) {
  // Sticker files are public: fetched through the shared session without the
  // device token (so without one too), and only a plain 200 counts.
  QNetworkRequest request = makeRequest(url("stickers/files/" + pathSegment(lowercased(stickerId))), requestTimeout_);
  Answer answer;
  try {
    answer = co_await exchange(sharedNetworkSession(), std::move(request), "GET", std::nullopt);
  } catch (const APIError& e) {
    // A reply that was not HTTP has no status, so it is reported as bad status 0 and callers
    // handle it like another refused download. Other errors pass through unchanged.
    if (e.kind() == APIError::Kind::transport && e.text() == kNonHttpResponse) throw APIError::badStatus(0, {});
    throw;
  }
  // Stricter than a 2xx check: 204 or 206 fails too, so an empty or partial body is not returned
  // as a file.
  if (answer.status != 200) throw APIError::badStatus(answer.status, {});
  co_return Bytes(answer.body.begin(), answer.body.end());
}

// Gives scheme, host and explicit port; path, query and user info are left out. A base on port
// 8443 with path "/api" keeps ":8443" and loses "/api".
std::string APIClient::origin(const ServerConfig& config) {
  const QUrl& base = config.apiBase;
  const QString scheme = base.scheme().isEmpty() ? QStringLiteral("https") : base.scheme();
  // FullyEncoded yields the ASCII form of an international host name.
  QString origin = scheme + QStringLiteral("://") + base.host(QUrl::FullyEncoded);
  // A server on a port of its own is only that server with its port.
  if (base.port() != -1) origin += QLatin1Char(':') + QString::number(base.port());
  return origin.toStdString();
}

}  // namespace plimo
