#pragma once

// The view logic of the composer's sticker panel: the user's packs as tabs,
// the chosen pack's stickers in a grid, and a pick handed to the chat view
// (a sticker message, or a custom emoji in the text for an emoji pack). Its
// content follows the library's load state: an indicator, the packs, the
// no-packs note with the catalog button, or the failure note with a retry.
// Each opening reloads the user's packs. The library keeps the packs; this
// keeps only the chosen tab.
//
// StickerPanel.qml and StickerGrid.qml lay it out.

#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoTransport/StickersAPI.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <QCoro/QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class StickerLibrary;

namespace stickerpanel {

// The pack shown for the chosen (lower-cased) id: that pack, else the first.
const StickerPackDTO* shownPack(const std::vector<StickerPackDTO>& mine, const std::optional<std::string>& packID);
// Columns and the padding around each sticker: 8 and 6 for an emoji pack
// in the panel, 5 and 4 for stickers; 7 and 8, 4 and 4 in the pack sheet.
int panelColumns(const StickerPackDTO& pack);
double panelInset(const StickerPackDTO& pack);
int sheetColumns(const StickerPackDTO& pack);
double sheetInset(const StickerPackDTO& pack);
// The grid's cells: {id (lower-cased), emoji, label}.
QList<QVariantMap> cells(const std::optional<std::vector<StickerDTO>>& stickers);

}  // namespace stickerpanel

class StickerPanelLogic : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(StickerPanelLogic)
  // "loading", "packs", "empty" or "failed".
  Q_PROPERTY(QString content READ content NOTIFY changed)
  // Rows {id, title, coverId, selected} in the library's order. The lists
  // change row by row, so the tab row and the grid keep their place.
  Q_PROPERTY(plimo::KeyedListModel* tabs READ tabs CONSTANT)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  // The shown pack's cells, rows as stickerpanel::cells makes them.
  Q_PROPERTY(plimo::KeyedListModel* stickers READ stickers CONSTANT)
  Q_PROPERTY(int columns READ columns NOTIFY changed)
  Q_PROPERTY(double inset READ inset NOTIFY changed)
  // The shown pack's lower-cased id: a new one builds a new grid.
  Q_PROPERTY(QString shownId READ shownID NOTIFY changed)
  // Who receives a pick: the chat view.
  Q_PROPERTY(QObject* host READ host WRITE setHost NOTIFY hostChanged)

 public:
  explicit StickerPanelLogic(QObject* parent = nullptr);

  // The library the panel shows (the shared one unless a test sets another).
  void setLibrary(StickerLibrary* library);
  StickerLibrary* library() const { return library_; }

  QString content() const;
  KeyedListModel* tabs() { return &tabs_; }
  QString title() const;
  KeyedListModel* stickers() { return &stickers_; }
  int columns() const;
  double inset() const;
  QString shownID() const;
  QObject* host() const { return host_; }
  void setHost(QObject* host);

  // Shown: reloads the user's packs.
  Q_INVOKABLE void appear();
  Q_INVOKABLE void choose(const QString& packID);
  // The sticker at `index` of the shown pack.
  Q_INVOKABLE void pick(int index);
  Q_INVOKABLE void openCatalog();
  Q_INVOKABLE void retry();

 signals:
  void changed();
  void hostChanged();
  // A pick, also when no chat view receives it (tests).
  void picked(const QString& stickerID, const QString& packID);

 private:
  const StickerPackDTO* shown() const;
  // The library or the chosen tab changed: the lists follow, then the rest.
  void update();

  QPointer<StickerLibrary> library_;
  std::vector<QMetaObject::Connection> connections_;
  std::optional<std::string> packID_;
  QPointer<QObject> host_;
  KeyedListModel tabs_;
  KeyedListModel stickers_;
};

// The sheet that previews one pack: title, subtitle, its stickers read-only
// and the button that adds or removes it. It loads the pack when shown.
class StickerPackSheetLogic : public plimo::StateView {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString packId READ packID WRITE setPackID NOTIFY changed)
  // "loading", "failed" or "loaded".
  Q_PROPERTY(QString content READ content NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  // The loaded pack's cells; they stay as the pack is added or removed.
  Q_PROPERTY(plimo::KeyedListModel* stickers READ stickers CONSTANT)
  Q_PROPERTY(int columns READ columns NOTIFY changed)
  Q_PROPERTY(double inset READ inset NOTIFY changed)
  Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY changed)
  // "neutral" once added, else "primary".
  Q_PROPERTY(QString buttonTone READ buttonTone NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  explicit StickerPackSheetLogic(QObject* parent = nullptr);

  void setLibrary(StickerLibrary* library) { library_ = library; }
  QString packID() const { return packID_; }
  void setPackID(const QString& id);

  QString content() const;
  QString title() const;
  QString subtitle() const;
  KeyedListModel* stickers() { return &stickers_; }
  int columns() const;
  double inset() const;
  QString buttonTitle() const;
  QString buttonTone() const;
  bool busy() const { return busy_; }
  const std::optional<StickerPackDTO>& pack() const { return pack_; }

  // A fresh start on the pack: nothing shown, then loaded.
  Q_INVOKABLE void start();
  // Loads again, keeping what is shown until the answer.
  Q_INVOKABLE void load();
  Q_INVOKABLE void toggle();

 private:
  StickerLibrary& lib() const;
  // The pack's state changed: its cells follow, then the rest.
  void refresh() override;

  QPointer<StickerLibrary> library_;
  QString packID_;
  std::optional<StickerPackDTO> pack_;
  bool failed_ = false;
  bool busy_ = false;
  std::uint64_t loads_ = 0;
  KeyedListModel stickers_;
};

// The catalog of packs: a search, the kind switch (stickers or emoji), one
// page of packs with their add buttons, and a pack's preview. Typing while a
// list is shown waits 0.3 s for the next keystroke; every new kind, query or
// reload supersedes the one before, whose late answer is dropped.
class StickerCatalogLogic : public plimo::StateView {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool emoji READ emoji WRITE setEmoji NOTIFY changed)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
  // "loading", "failed", "empty" or "list".
  Q_PROPERTY(QString content READ content NOTIFY changed)
  // Rows {id, title, subtitle, coverId, added, buttonTitle, buttonTone,
  // buttonHelp}. They change row by row: a pack added or removed, a key
  // typed or a new page keeps the rows that stay, and the list its place.
  Q_PROPERTY(plimo::KeyedListModel* rows READ rows CONSTANT)
  // The lower-cased id of the pack whose preview is open; empty for none.
  Q_PROPERTY(QString openId READ openID NOTIFY changed)

 public:
  static constexpr std::chrono::milliseconds kTypingPause{300};
  using CatalogSource =
      std::function<QCoro::Task<std::optional<std::vector<StickerPackDTO>>>(std::string kind, std::string query)>;

  explicit StickerCatalogLogic(QObject* parent = nullptr);

  void setLibrary(StickerLibrary* library) { library_ = library; }
  // Where pages come from in place of the library's catalog (tests).
  void setCatalogSource(CatalogSource source) { source_ = std::move(source); }
  bool emoji() const { return emoji_; }
  void setEmoji(bool emoji);
  QString query() const { return query_; }
  void setQuery(const QString& query);
  QString content() const;
  KeyedListModel* rows() { return &rows_; }
  QString openID() const { return openID_; }
  const std::optional<std::vector<StickerPackDTO>>& packs() const { return packs_; }

  // The sheet opens: stickers, no query, loading.
  Q_INVOKABLE void start();
  Q_INVOKABLE void retry();
  Q_INVOKABLE void toggle(int index);
  Q_INVOKABLE void openPack(int index);
  // The preview closed: the catalog loads again with the same kind and query.
  Q_INVOKABLE void previewClosed();

 private:
  StickerLibrary& lib() const;
  void restart();
  // The packs changed: the rows follow, then the rest.
  void refresh() override;

  QPointer<StickerLibrary> library_;
  bool emoji_ = false;
  QString query_;
  std::optional<std::vector<StickerPackDTO>> packs_;
  bool failed_ = false;
  QString openID_;
  std::uint64_t generation_ = 0;
  CatalogSource source_;
  KeyedListModel rows_;
};

}  // namespace plimo
