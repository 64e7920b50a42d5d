/*
 * Presents an invite link from the preview cache in the application state and starts the loads and
 * joins the user asks for. The views keep little of their own, namely the link, the sheet's busy
 * flag and the card's text, and look the cache entry up again on each read. A finished load
 * therefore reaches them through the cache's change signal, which watch() follows. Loads and joins
 * are spawned on the state and not on the view, so they carry copies of what they need and check
 * that the sheet still exists before they touch it.
 */
#include "PlimoMac/Views/Moderation/InviteViews.h"

#include "PlimoTransport/Async.h"

namespace plimo {

namespace {

QString inviteText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- shared ---------------------------------------------------------------------------------

InviteLinkView::InviteLinkView(QObject* parent) : StateView(parent) {}

void InviteLinkView::watch(AppState& state) { follow(state.links(), &LinksState::invitePreviewsChanged); }

void InviteLinkView::setLink(std::optional<PlimoLink> link) {
  if (link == link_) return;
  link_ = std::move(link);
  emit changed();
}

// Gives a copy of the cache entry. Nothing comes back without a state or link, for a link without
// a token, or for a token the cache does not hold.
std::optional<InviteLoad> InviteLinkView::load() const {
  if (!state_ || !link_) return std::nullopt;
  const auto token = link_->token();
  if (!token) return std::nullopt;
  const auto& cache = state_->links()->invitePreviews();
  const auto found = cache.find(*token);
  if (found == cache.end()) return std::nullopt;
  return found->second;
}

// Points into the cache itself, unlike the copy from load(), so use it at once and do not keep it
// across an await or a cache change. It is also null when an entry exists but holds something
// other than a ready preview.
const InvitePreview* InviteLinkView::preview() const {
  if (!state_ || !link_ || !link_->token()) return nullptr;
  const auto& cache = state_->links()->invitePreviews();
  const auto found = cache.find(*link_->token());
  return found == cache.end() ? nullptr : std::get_if<InvitePreview>(&found->second.state);
}

QString InviteLinkView::shown() const {
  switch (moderation::inviteShown(load())) {
    case moderation::InviteShown::loading: return QStringLiteral("loading");
    case moderation::InviteShown::dead: return QStringLiteral("dead");
    case moderation::InviteShown::offline: return QStringLiteral("offline");
    case moderation::InviteShown::ready: return QStringLiteral("ready");
  }
  return {};
}

QString InviteLinkView::loadingText() const {
  return groupLink() ? QStringLiteral("Загружаем группу…") : QStringLiteral("Загружаем канал…");
}

QString InviteLinkView::name() const {
  const InvitePreview* p = preview();
  return p ? inviteText(p->name) : QString();
}

QString InviteLinkView::avatarKey() const {
  const InvitePreview* p = preview();
  // The prefix keeps a group and a channel with the same id apart: id 7 gives "group:7" or
  // "channel:7".
  return p ? inviteText((p->isGroup ? "group:" : "channel:") + p->id) : QString();
}

bool InviteLinkView::verified() const {
  const InvitePreview* p = preview();
  return p && p->verified;
}

QString InviteLinkView::status() const {
  const InvitePreview* p = preview();
  return p ? moderation::inviteStatus(*p) : QString();
}

QString InviteLinkView::description() const {
  const InvitePreview* p = preview();
  return p ? moderation::inviteDescription(*p).value_or(QString()) : QString();
}

void InviteLinkView::appear() { startLoad(false); }

void InviteLinkView::retry() { startLoad(true); }

void InviteLinkView::startLoad(bool force) {
  if (!state_ || !link_) return;
  // Any entry counts, whatever its state, so coming back on screen does not repeat a load that
  // ended offline; retry() passes force to get past this.
  if (!force && load()) return;
  // The load belongs to the state, not to this view: leaving the screen never
  // cancels it, so a half-done load can never be stored as a failure.
  QPointer<AppState> state = state_;
  const PlimoLink link = *link_;
  spawn(state_, [state, link, force](CancelToken) -> QCoro::Task<> {
    if (state) co_await state->links()->loadInvitePreview(link, force);
  });
}

// ---- the sheet ------------------------------------------------------------------------------

void InviteSheetLogic::refresh() {
  // The link is fixed for the sheet's life; a new target makes a new sheet.
  if (state_ && !link() && state_->links()->inviteTarget()) setLink(state_->links()->inviteTarget()->link);
}

QString InviteSheetLogic::title() const {
  const InvitePreview* p = preview();
  return p && !p->name.empty() ? inviteText(p->name) : kindTitle();
}

QString InviteSheetLogic::mutualLine() const {
  const InvitePreview* p = preview();
  if (!p || p->alreadyMember) return {};
  return moderation::mutualLine(*p).value_or(QString());
}

QVariantList InviteSheetLogic::faces() const {
  QVariantList list;
  const InvitePreview* p = preview();
  if (!p) return list;
  // Five mutual contacts give the first three faces, two give both, and none gives an empty list.
  for (std::size_t i = 0; i < p->mutual.size() && i < 3; ++i)
    list.push_back(QVariantMap{{QStringLiteral("name"), inviteText(p->mutual[i].name)},
                               {QStringLiteral("key"), inviteText("peer:" + p->mutual[i].id)}});
  return list;
}

QString InviteSheetLogic::primaryTitle() const {
  const InvitePreview* p = preview();
  // Title, icon, tone and enabled state all come from inviteButton() with the same preview and
  // busy_, so they describe one and the same button.
  return p ? moderation::inviteButton(*p, busy_).title : QString();
}

QString InviteSheetLogic::primaryIcon() const {
  const InvitePreview* p = preview();
  return p ? moderation::inviteButton(*p, busy_).icon : QString();
}

QString InviteSheetLogic::primaryTone() const {
  const InvitePreview* p = preview();
  return p ? moderation::inviteButton(*p, busy_).tone : QStringLiteral("primary");
}

bool InviteSheetLogic::primaryEnabled() const {
  const InvitePreview* p = preview();
  return p && moderation::inviteButton(*p, busy_).enabled;
}

void InviteSheetLogic::accept() {
  // primaryEnabled() is true only with a ready preview, and the dereference of preview() below
  // relies on that.
  if (!primaryEnabled() || !state_ || !link()) return;
  busy_ = true;
  emit changed();
  QPointer<AppState> state = state_;
  QPointer<InviteSheetLogic> self(this);
  const PlimoLink link = *this->link();
  // Copied because the cache entry may be replaced while the join is awaited; the join uses the
  // preview the user saw when clicking.
  const InvitePreview shownPreview = *preview();
  // The join completes when the sheet closes meanwhile; only the sheet's own
  // steps are then skipped.
  spawn(state_, [state, self, link, shownPreview](CancelToken) -> QCoro::Task<> {
    if (!state) co_return;
    const bool done = co_await state->links()->acceptInvite(link, shownPreview);
    if (!self) co_return;
    // Lowered on failure too: the sheet then stays open and the button can be used again.
    self->busy_ = false;
    emit self->changed();
    // Comes last, since the handler may close the sheet and nothing after it touches self.
    if (done) emit self->dismiss();
  });
}

// ---- the card -------------------------------------------------------------------------------

void InviteCardLogic::setBody(const QString& body) {
  if (body == body_) return;
  body_ = body;
  // A text without an invite link clears the card's link. setLink() emits only when the link
  // differs, so the emit below is what announces a new text with the same link.
  setLink(PlimoLink::invite(body.toStdString()));
  emit changed();
}

void InviteCardLogic::tap() {
  if (!state_ || !link()) return;
  switch (moderation::inviteTap(load())) {
    case moderation::InviteTap::openSheet:
      // The sheet opens through the state: ModerationHostLogic follows this target, and the sheet
      // takes its link from it.
      state_->links()->setInviteTarget(InviteTarget{.link = *link()});
      break;
    case moderation::InviteTap::retry: retry(); break;
    case moderation::InviteTap::nothing: break;
    case moderation::InviteTap::openChat:
      // openChat has to mean that a ready preview is in the cache, because preview() is
      // dereferenced without a test.
      state_->links()->openInvited(*preview());
      break;
  }
}

}  // namespace plimo
