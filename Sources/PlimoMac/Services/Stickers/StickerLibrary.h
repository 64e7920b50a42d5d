#pragma once

// The one owner of the user's sticker and emoji packs: the added packs that
// the composer's panel shows and their load state, the server's catalog, one
// pack with its stickers, adding and removing packs, and the two values that
// open the pack sheet and the catalog sheet from anywhere in the window.
//
// In demonstration mode (a demo catalog set) every question is answered from
// that catalog and the server is never asked. No error leaves the library:
// failures show as the load state or as an empty answer. Main thread only.

#include "PlimoTransport/APIClient.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class StickerDownloads;

// The pack whose sheet is open.
struct StickerPackTarget {
  std::string id;  // the pack id

  friend bool operator==(const StickerPackTarget&, const StickerPackTarget&) = default;
};

class StickerLibrary : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString load READ loadText NOTIFY loadChanged)
  Q_PROPERTY(QString packSheet READ packSheetID WRITE setPackSheetID NOTIFY packSheetChanged)
  Q_PROPERTY(bool catalogOpen READ catalogOpen WRITE setCatalogOpen NOTIFY catalogOpenChanged)

 public:
  enum class Load {
    idle,     // never loaded
    loading,  // a first load, or a reload after a failure, is running
    ready,    // mine holds a server answer
    failed,   // the last load failed and no answer was ever received
  };

  // The library of the process, handing the server client to the shared
  // sticker downloader.
  static StickerLibrary& shared();
  // A library that hands its client to `downloads` (the shared one when null).
  explicit StickerLibrary(StickerDownloads* downloads = nullptr, QObject* parent = nullptr);

  // Keeps the signed-in session's client; on the next turn of the event loop
  // the downloader gets it too and the added packs are loaded.
  void start(std::shared_ptr<APIClient> api);
  const std::shared_ptr<APIClient>& api() const { return api_; }
  // Sign-out: forgets the client and the account's packs, closes both sheets,
  // and drops the answers of loads still running.
  void reset();

  // The user's added packs, in the server's order.
  const std::vector<StickerPackDTO>& mine() const { return mine_; }
  void setMine(std::vector<StickerPackDTO> packs);
  Load load() const { return load_; }
  void setLoad(Load load);
  QString loadText() const;

  const std::optional<StickerPackTarget>& packSheet() const { return packSheet_; }
  void setPackSheet(std::optional<StickerPackTarget> target);
  // The open pack's id, or empty while no pack sheet is open.
  QString packSheetID() const;
  void setPackSheetID(const QString& id);

  bool catalogOpen() const { return catalogOpen_; }
  void setCatalogOpen(bool open);

  // The demonstration catalog; while set the library works locally.
  const std::optional<std::vector<StickerPackDTO>>& mockCatalog() const { return mockCatalog_; }
  void setMockCatalog(std::optional<std::vector<StickerPackDTO>> catalog) { mockCatalog_ = std::move(catalog); }

  // Loads `mine`. A loaded library stays ready while it reloads and through
  // a failed reload. When reloads overlap, only the newest one's answer is
  // applied.
  QCoro::Task<> reload();
  // The first 30 packs of a kind ("sticker" or "emoji") matching the search
  // text; nothing on failure.
  QCoro::Task<std::optional<std::vector<StickerPackDTO>>> catalog(std::string kind, std::string query);
  // One pack with its stickers; nothing on failure.
  QCoro::Task<std::optional<StickerPackDTO>> pack(std::string id);
  // Adds the pack (when `added` is false) or removes it (when true); the new
  // added state on success, nothing on failure with nothing changed here.
  QCoro::Task<std::optional<bool>> toggle(std::string id, bool added);

  // "author · 12 шт. · анимированные": the line under a pack's title.
  static QString subtitle(const StickerPackDTO& pack);

 signals:
  void mineChanged();
  void loadChanged();
  void packSheetChanged();
  void catalogOpenChanged();

 private:
  StickerDownloads& downloads_;
  std::shared_ptr<APIClient> api_;
  std::vector<StickerPackDTO> mine_;
  Load load_ = Load::idle;
  std::optional<StickerPackTarget> packSheet_;
  bool catalogOpen_ = false;
  std::optional<std::vector<StickerPackDTO>> mockCatalog_;
  std::uint64_t reloadGeneration_ = 0;
};

}  // namespace plimo
