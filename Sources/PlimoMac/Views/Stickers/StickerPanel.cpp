/*
 * Supplies the QML of the sticker panel, the pack sheet and the catalog with rows, titles and
 * button states. The panel mirrors the library's own list of packs and rebuilds its rows on the
 * library's signals, while the sheet and the catalog each hold packs they loaded themselves. Loads
 * run as coroutines; those of the sheet and the catalog carry a run number, and an answer with an
 * outdated number is dropped. Adding or removing a pack is spawned on the library, and its result
 * is then written into the copy held here.
 */
#include "PlimoMac/Views/Stickers/StickerPanel.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Services/Stickers/StickerLibrary.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Conversation/ChatThreadView.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/Async.h"

namespace plimo {

namespace {

QString panelText(const std::optional<std::string>& text) {
  return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

namespace stickerpanel {

// The id must already be lowercase, since only the pack's side is folded here. An unknown id falls
// back to the first pack. The result points into the given vector and lasts only until that vector
// changes.
const StickerPackDTO* shownPack(const std::vector<StickerPackDTO>& mine, const std::optional<std::string>& packID) {
  if (mine.empty()) return nullptr;
  if (packID) {
    for (const StickerPackDTO& pack : mine)
      if (lowercased(pack.pack_id) == *packID) return &pack;
  }
  return &mine.front();
}

int panelColumns(const StickerPackDTO& pack) { return pack.isEmoji() ? 8 : 5; }
double panelInset(const StickerPackDTO& pack) { return pack.isEmoji() ? 6 : 4; }
int sheetColumns(const StickerPackDTO& pack) { return pack.isEmoji() ? 7 : 4; }
double sheetInset(const StickerPackDTO& pack) { return pack.isEmoji() ? 8 : 4; }

// Stickers that are absent give no rows, just as an empty list does. A sticker without an emoji
// gets a general word as its label, so the label is not empty.
QList<QVariantMap> cells(const std::optional<std::vector<StickerDTO>>& stickers) {
  QList<QVariantMap> out;
  if (!stickers) return out;
  for (const StickerDTO& s : *stickers) {
    const QString emoji = panelText(s.emoji);
    out.append(QVariantMap{{"id", QString::fromStdString(lowercased(s.sticker_id))},
                           {"emoji", emoji},
                           {"label", emoji.isEmpty() ? QStringLiteral("Стикер") : emoji}});
  }
  return out;
}

}  // namespace stickerpanel

// ---- the panel ----

StickerPanelLogic::StickerPanelLogic(QObject* parent)
    : QObject(parent), tabs_({"id", "title", "coverId", "selected"}), stickers_({"id", "emoji", "label"}) {
  setLibrary(&StickerLibrary::shared());
}

// The old connections are cut first, so a replaced library no longer triggers updates. A null
// library is allowed and leaves both models empty.
void StickerPanelLogic::setLibrary(StickerLibrary* library) {
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  library_ = library;
  if (library_) {
    connections_.push_back(connect(library_, &StickerLibrary::mineChanged, this, &StickerPanelLogic::update));
    connections_.push_back(connect(library_, &StickerLibrary::loadChanged, this, &StickerPanelLogic::update));
  }
  update();
}

void StickerPanelLogic::setHost(QObject* host) {
  if (host_ == host) return;
  host_ = host;
  emit hostChanged();
}

const StickerPackDTO* StickerPanelLogic::shown() const {
  return library_ ? stickerpanel::shownPack(library_->mine(), packID_) : nullptr;
}

QString StickerPanelLogic::content() const {
  if (!library_) return QStringLiteral("loading");
  // Idle counts as loading, so the panel shows the indicator even before the first reload has
  // begun.
  switch (library_->load()) {
    case StickerLibrary::Load::idle:
    case StickerLibrary::Load::loading: return QStringLiteral("loading");
    case StickerLibrary::Load::ready: return library_->mine().empty() ? QStringLiteral("empty") : QStringLiteral("packs");
    case StickerLibrary::Load::failed: return QStringLiteral("failed");
  }
  return QStringLiteral("loading");
}

// Rebuilds both models from the library. The tab marked as selected is the pack that shown()
// settles on, so when the chosen id is not found the first tab is marked. The signal comes last,
// so that its listeners find the new rows in place.
void StickerPanelLogic::update() {
  QList<QVariantMap> tabs;
  const StickerPackDTO* current = shown();
  if (library_ && current) {
    for (const StickerPackDTO& pack : library_->mine()) {
      const auto cover = pack.coverID();
      tabs.append(QVariantMap{{"id", QString::fromStdString(lowercased(pack.pack_id))},
                              {"title", panelText(pack.title)},
                              {"coverId", cover ? QString::fromStdString(*cover) : QString()},
                              {"selected", lowercased(pack.pack_id) == lowercased(current->pack_id)}});
    }
  }
  tabs_.setRows(tabs);
  stickers_.setRows(current ? stickerpanel::cells(current->stickers) : QList<QVariantMap>());
  emit changed();
}

QString StickerPanelLogic::title() const {
  const StickerPackDTO* current = shown();
  return current ? panelText(current->title) : QString();
}

int StickerPanelLogic::columns() const {
  const StickerPackDTO* current = shown();
  return current ? stickerpanel::panelColumns(*current) : 5;
}

double StickerPanelLogic::inset() const {
  const StickerPackDTO* current = shown();
  return current ? stickerpanel::panelInset(*current) : 4;
}

QString StickerPanelLogic::shownID() const {
  const StickerPackDTO* current = shown();
  return current ? QString::fromStdString(lowercased(current->pack_id)) : QString();
}

// This reload is spawned on the panel, whereas retry() spawns its reload on the library.
void StickerPanelLogic::appear() {
  QPointer<StickerLibrary> library = library_;
  spawn(this, [library](CancelToken) -> QCoro::Task<> {
    if (library) co_await library->reload();
  });
}

// The id is lowercased because shownPack() compares it with lowercase ids. It is kept even when no
// pack matches, and takes effect once such a pack appears in the library's list.
void StickerPanelLogic::choose(const QString& packID) {
  packID_ = lowercased(packID.toStdString());
  update();
}

void StickerPanelLogic::pick(int index) {
  const StickerPackDTO* current = shown();
  // The index comes from QML and is checked against the current pack, which may have changed since
  // the rows were built.
  if (!current || !current->stickers || index < 0 || index >= static_cast<int>(current->stickers->size())) return;
  // Copies: the host may change the library (a send closes the panel).
  const StickerPackDTO pack = *current;
  const StickerDTO sticker = (*pack.stickers)[static_cast<std::size_t>(index)];
  // The ids go out as the pack holds them, not lowercased as in the rows. The signal is sent for
  // each valid pick; the direct call follows only if the host is a chat thread.
  emit picked(QString::fromStdString(sticker.sticker_id), QString::fromStdString(pack.pack_id));
  if (auto* view = qobject_cast<ChatThreadViewLogic*>(host_.data())) view->pick(sticker, pack);
}

void StickerPanelLogic::openCatalog() {
  if (library_) library_->setCatalogOpen(true);
}

void StickerPanelLogic::retry() {
  // Runs to its end even when the panel closes meanwhile.
  QPointer<StickerLibrary> library = library_;
  if (!library) return;
  spawn(library, [library](CancelToken) -> QCoro::Task<> {
    if (library) co_await library->reload();
  });
}

// ---- the pack sheet ----

StickerPackSheetLogic::StickerPackSheetLogic(QObject* parent)
    : StateView(parent), stickers_({"id", "emoji", "label"}) {}

// The shared library serves until another one has been set.
StickerLibrary& StickerPackSheetLogic::lib() const { return library_ ? *library_ : StickerLibrary::shared(); }

// Only records the id and signals it; the pack is fetched by start().
void StickerPackSheetLogic::setPackID(const QString& id) {
  if (packID_ == id) return;
  packID_ = id;
  emit changed();
}

// A loaded pack takes precedence over a failure.
QString StickerPackSheetLogic::content() const {
  if (pack_) return QStringLiteral("loaded");
  return failed_ ? QStringLiteral("failed") : QStringLiteral("loading");
}

QString StickerPackSheetLogic::title() const {
  return pack_ && pack_->title ? QString::fromStdString(*pack_->title) : QStringLiteral("Набор");
}

QString StickerPackSheetLogic::subtitle() const {
  return pack_ ? StickerLibrary::subtitle(*pack_) : QStringLiteral(" ");
}

void StickerPackSheetLogic::refresh() {
  stickers_.setRows(pack_ ? stickerpanel::cells(pack_->stickers) : QList<QVariantMap>());
}

int StickerPackSheetLogic::columns() const { return pack_ ? stickerpanel::sheetColumns(*pack_) : 4; }
double StickerPackSheetLogic::inset() const { return pack_ ? stickerpanel::sheetInset(*pack_) : 4; }

QString StickerPackSheetLogic::buttonTitle() const {
  if (!pack_) return {};
  if (pack_->added.value_or(false)) return QStringLiteral("Убрать из моих наборов");
  return pack_->isEmoji() ? QStringLiteral("Добавить эмодзи") : QStringLiteral("Добавить стикеры");
}

// Before a pack is loaded the tone is primary, since the test for an added pack fails without one.
QString StickerPackSheetLogic::buttonTone() const {
  return pack_ && pack_->added.value_or(false) ? QStringLiteral("neutral") : QStringLiteral("primary");
}

// The old pack is dropped before the update, so the sheet goes back to its indicator instead of
// showing the previous pack while the new one loads.
void StickerPackSheetLogic::start() {
  pack_.reset();
  busy_ = false;
  update();
  load();
}

void StickerPackSheetLogic::load() {
  failed_ = false;
  emit changed();
  // Numbers the loads so that only the latest one counts: if run 2 starts while run 1 is waiting,
  // the answer to run 1 finds loads_ at 2 and is dropped.
  const std::uint64_t run = ++loads_;
  QPointer<StickerPackSheetLogic> self(this);
  QPointer<StickerLibrary> library = &lib();
  const std::string id = packID_.toStdString();
  spawn(this, [self, library, id, run](CancelToken) -> QCoro::Task<> {
    if (!library) co_return;
    auto loaded = co_await library->pack(id);
    if (!self || run != self->loads_) co_return;
    // An empty answer leaves pack_ alone, and the load counts as failed only when there is no pack
    // to show.
    if (loaded) self->pack_ = std::move(loaded);
    self->failed_ = !self->pack_;
    self->update();
  });
}

void StickerPackSheetLogic::toggle() {
  // While one change is running, further presses are ignored; busy_ is cleared once the answer is
  // in.
  if (!pack_ || busy_) return;
  busy_ = true;
  emit changed();
  QPointer<StickerPackSheetLogic> self(this);
  QPointer<StickerLibrary> library = &lib();
  QPointer<AppState> state = state_;
  // The id and the added flag are copied now, because pack_ may be replaced or reset before the
  // coroutine uses them.
  const std::string id = lowercased(pack_->pack_id);
  const bool added = pack_->added.value_or(false);
  // Runs to its end when the sheet closes; its failure still shows.
  spawn(library, [self, library, state, id, added](CancelToken) -> QCoro::Task<> {
    // Stays empty when the library is gone or the change fails; otherwise it holds the new added
    // state.
    std::optional<bool> now;
    if (library) now = co_await library->toggle(id, added);
    if (!now && state)
      state->navigation()->showToast(Toast{.title = "Не удалось сохранить. Попробуйте ещё раз.", .problem = true});
    if (!self) co_return;
    // After a failure the pack keeps its old added state, but busy_ is still cleared, so the
    // button can be tried again.
    if (now && self->pack_) self->pack_->added = *now;
    self->busy_ = false;
    self->update();
  });
}

// ---- the catalog ----

StickerCatalogLogic::StickerCatalogLogic(QObject* parent)
    : StateView(parent),
      rows_({"id", "title", "subtitle", "coverId", "buttonTitle", "buttonTone", "buttonHelp"}) {}

StickerLibrary& StickerCatalogLogic::lib() const { return library_ ? *library_ : StickerLibrary::shared(); }

void StickerCatalogLogic::setEmoji(bool emoji) {
  if (emoji_ == emoji) return;
  emoji_ = emoji;
  // Another kind starts from the indicator and loads without a pause.
  packs_.reset();
  update();
  restart();
}

// The packs already listed stay in place while the new query is pending, so the list does not
// flicker back to the indicator with each letter.
void StickerCatalogLogic::setQuery(const QString& query) {
  if (query_ == query) return;
  query_ = query;
  emit changed();
  restart();
}

// A list that is present wins over a failure, so a failed search leaves the last results on
// screen. "empty" means that an answer came and held no packs.
QString StickerCatalogLogic::content() const {
  if (packs_) return packs_->empty() ? QStringLiteral("empty") : QStringLiteral("list");
  return failed_ ? QStringLiteral("failed") : QStringLiteral("loading");
}

// Rows keep the order of packs_, and toggle() and openPack() rely on this when they use a row
// number as an index into it.
void StickerCatalogLogic::refresh() {
  QList<QVariantMap> rows;
  for (const StickerPackDTO& pack : packs_.value_or(std::vector<StickerPackDTO>{})) {
    const bool added = pack.added.value_or(false);
    const auto cover = pack.coverID();
    rows.append(QVariantMap{
        {"id", QString::fromStdString(lowercased(pack.pack_id))},
        {"title", panelText(pack.title)},
        {"subtitle", StickerLibrary::subtitle(pack)},
        {"coverId", cover ? QString::fromStdString(*cover) : QString()},
        {"buttonTitle", added ? QStringLiteral("Добавлен") : QStringLiteral("Добавить")},
        {"buttonTone", added ? QStringLiteral("neutral") : QStringLiteral("primary")},
        {"buttonHelp", added ? QStringLiteral("Убрать из моих наборов") : QStringLiteral("Добавить в мои наборы")}});
  }
  rows_.setRows(rows);
}

// Dropping the packs also means that restart() will not pause, so the first load begins without
// waiting.
void StickerCatalogLogic::start() {
  emoji_ = false;
  query_.clear();
  packs_.reset();
  failed_ = false;
  openID_.clear();
  update();
  restart();
}

void StickerCatalogLogic::retry() { restart(); }

void StickerCatalogLogic::restart() {
  const std::uint64_t run = ++generation_;
  // Waits only when a list is already shown and there is a query. Typing three letters quickly
  // starts runs 1, 2 and 3; the first two wake after the pause, find generation_ at 3 and end
  // without asking the source.
  const bool pause = packs_.has_value() && !query_.isEmpty();
  QPointer<StickerCatalogLogic> self(this);
  QPointer<StickerLibrary> library = &lib();
  CatalogSource source = source_;
  // A source that has been set replaces the library's catalog; otherwise the library is asked, and
  // an empty result stands for failure if it is gone.
  if (!source)
    source = [library](std::string kind, std::string query) -> QCoro::Task<std::optional<std::vector<StickerPackDTO>>> {
      if (!library) co_return std::nullopt;
      co_return co_await library->catalog(std::move(kind), std::move(query));
    };
  spawn(this, [self, source, run, pause](CancelToken) -> QCoro::Task<> {
    if (pause) co_await sleep(StickerCatalogLogic::kTypingPause, {}, appClock());
    // This check comes before the kind and the query are read from the object. Both setters start
    // a new run when the value changes, so a run that passes here reads the values it was started
    // for.
    if (!self || run != self->generation_) co_return;
    auto found = co_await source(self->emoji_ ? "emoji" : "sticker", self->query_.toStdString());
    // A newer kind, query or reload has started meanwhile: this answer is old.
    if (!self || run != self->generation_) co_return;
    // No value means failure, while an empty vector is a valid answer. On failure the earlier
    // packs stay as they are.
    self->failed_ = !found;
    if (found) self->packs_ = std::move(found);
    self->update();
  });
}

void StickerCatalogLogic::toggle(int index) {
  if (!packs_ || index < 0 || index >= static_cast<int>(packs_->size())) return;
  // The reference is good only until packs_ changes, so the id and the flag are copied before the
  // coroutine starts.
  const StickerPackDTO& pack = (*packs_)[static_cast<std::size_t>(index)];
  const std::string id = lowercased(pack.pack_id);
  const bool added = pack.added.value_or(false);
  QPointer<StickerCatalogLogic> self(this);
  QPointer<StickerLibrary> library = &lib();
  QPointer<AppState> state = state_;
  spawn(library, [self, library, state, id, added](CancelToken) -> QCoro::Task<> {
    std::optional<bool> now;
    if (library) now = co_await library->toggle(id, added);
    if (!now) {
      if (state)
        state->navigation()->showToast(Toast{.title = "Не удалось сохранить. Попробуйте ещё раз.", .problem = true});
      co_return;
    }
    // The list may have been reloaded meanwhile: the pack is found by id.
    if (!self || !self->packs_) co_return;
    // If the pack is no longer listed, nothing is changed here, although the library has already
    // applied the change.
    for (StickerPackDTO& p : *self->packs_) {
      if (lowercased(p.pack_id) != id) continue;
      p.added = *now;
      self->update();
      break;
    }
  });
}

void StickerCatalogLogic::openPack(int index) {
  if (!packs_ || index < 0 || index >= static_cast<int>(packs_->size())) return;
  openID_ = QString::fromStdString(lowercased((*packs_)[static_cast<std::size_t>(index)].pack_id));
  emit changed();
}

// The sheet updates only its own copy of the pack, so the list is loaded again to pick up a change
// made there. A second close, or one that comes after start() has cleared the id, does nothing.
void StickerCatalogLogic::previewClosed() {
  if (openID_.isEmpty()) return;
  openID_.clear();
  emit changed();
  restart();
}

}  // namespace plimo
