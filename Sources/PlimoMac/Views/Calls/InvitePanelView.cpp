/*
 * Serves the invite panel from the overlay's call manager, and sends the user's invitations back
 * to it. The search text is the only panel state kept here; candidates, headings and footer are
 * worked out on each read. A change of overlay, of its contents or of the query emits the one
 * changed signal, so the properties are all read again together. The query narrows the candidates
 * list alone: the footer's count and inviteEveryone work from the full list.
 */
#include "PlimoMac/Views/Calls/InvitePanelView.h"

#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Calls/CallOverlayView.h"
#include "PlimoMac/Views/Calls/CallPalette.h"
#include "PlimoMac/Views/Calls/NameSearch.h"

namespace plimo {

namespace {

QString panelText(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

namespace InvitePanelRules {

std::vector<CallManager::InviteCandidate> search(const std::vector<CallManager::InviteCandidate>& all,
                                                 const QString& query) {
  const QString needle = NameSearch::needle(query);
  if (needle.isEmpty()) return all;
  std::vector<CallManager::InviteCandidate> found;
  for (const auto& c : all)
    if (NameSearch::holds(c.person.name, needle)) found.push_back(c);
  return found;
}

std::vector<std::string> inviteAll(const std::vector<CallManager::InviteCandidate>& all) {
  std::vector<std::string> ids;
  // People who did not answer are included and so get rung again: of 4 candidates with one ringing
  // and one unanswered, 3 ids come back.
  for (const auto& c : all)
    if (c.state != CallInviteState::ringing) ids.push_back(c.person.id);
  return ids;
}

}  // namespace InvitePanelRules

InvitePanelView::InvitePanelView(QObject* parent) : QObject(parent) {}

QObject* InvitePanelView::overlayObject() const { return overlay_; }

void InvitePanelView::setOverlayObject(QObject* overlay) {
  auto* typed = qobject_cast<CallOverlayView*>(overlay);
  if (overlay_ == typed) return;
  disconnect(connection_);
  overlay_ = typed;
  // Signal to signal: there are no stored rows to refill, so the overlay's change is simply passed
  // on.
  if (overlay_) connection_ = connect(overlay_, &CallOverlayView::changed, this, &InvitePanelView::changed);
  emit overlayChanged();
  emit changed();
}

void InvitePanelView::setQuery(const QString& query) {
  // Writing the same text back stays silent, which keeps a two-way QML binding from going round in
  // circles.
  if (query_ == query) return;
  query_ = query;
  emit changed();
}

CallManager* InvitePanelView::calls() const { return overlay_ ? overlay_->calls() : nullptr; }

QVariantList InvitePanelView::candidates() const {
  QVariantList list;
  const CallManager* manager = calls();
  if (!manager) return list;
  const auto* state = overlay_->state();
  // search returns its own vector of copies, so the loop does not lean on the list the manager
  // handed out.
  for (const auto& c : InvitePanelRules::search(manager->inviteCandidates(), query_)) {
    QString status, action;
    QColor colour;
    if (c.state == CallInviteState::noAnswer) {
      status = QStringLiteral("не отвечает");
      colour = CallPalette::warning();
      action = QStringLiteral("again");
    } else if (c.state == CallInviteState::ringing) {
      status = QStringLiteral("звоним…");
      colour = CallPalette::accentText();
      action = QStringLiteral("ringing");
    } else {
      // Stays empty when there is no state or no entry for this person; lastSeenText then has only
      // the online flag to go by.
      std::optional<Date> seen;
      if (state)
        if (const auto found = state->chats()->lastSeenByUser().find(c.person.id);
            found != state->chats()->lastSeenByUser().end())
          seen = found->second;
      status = panelText(ChatsState::lastSeenText(c.online, seen));
      colour = c.online ? CallPalette::speaking() : CallPalette::tertiary();
      action = QStringLiteral("invite");
    }
    list.push_back(QVariantMap{{QStringLiteral("id"), panelText(c.person.id)},
                               {QStringLiteral("name"), panelText(c.person.name)},
                               {QStringLiteral("avatarKey"), panelText("peer:" + c.person.id)},
                               {QStringLiteral("status"), status},
                               {QStringLiteral("statusColour"), colour},
                               {QStringLiteral("action"), action}});
  }
  return list;
}

// Leaves out the user and those with a pending or unanswered invite. inCallHeading counts this
// list, so a change to the filter changes its number too.
QVariantList InvitePanelView::inCall() const {
  QVariantList list;
  if (const CallManager* manager = calls())
    for (const CallTile& t : manager->tiles())
      if (!t.invite && !t.isSelf)
        list.push_back(QVariantMap{{QStringLiteral("id"), panelText(t.id)},
                                   {QStringLiteral("name"), panelText(t.name)},
                                   {QStringLiteral("avatarKey"), panelText("peer:" + t.userID)}});
  return list;
}

QString InvitePanelView::inCallHeading() const {
  const auto others = inCall().size();
  // The one added is the user, whom inCall() leaves out: 2 others read as 3. With no others the
  // heading is empty rather than 1.
  return others == 0 ? QString() : QStringLiteral("В ЗВОНКЕ · %1").arg(others + 1);
}

// False without a manager, although the candidates list is empty then too. It looks at the
// unsearched list, so a query that matches nobody does not make it true.
bool InvitePanelView::everyoneIn() const { return calls() && calls()->inviteCandidates().empty(); }

QString InvitePanelView::footerText() const {
  if (!calls()) return {};
  // Uses the same rule as inviteEveryone, so the number shown matches whom the button rings: 5
  // candidates with one ringing give 4.
  const auto ids = InvitePanelRules::inviteAll(calls()->inviteCandidates());
  return ids.empty() ? QString() : QStringLiteral("Позвать всех, кто не в звонке · %1").arg(ids.size());
}

void InvitePanelView::invite(const QString& userID) {
  if (CallManager* manager = calls()) manager->invite({userID.toStdString()});
}

void InvitePanelView::inviteEveryone() {
  CallManager* manager = calls();
  if (!manager) return;
  // Worked out again at the tap, so someone who began ringing since the footer was drawn is
  // skipped. An empty list is not sent to the manager.
  const auto ids = InvitePanelRules::inviteAll(manager->inviteCandidates());
  if (!ids.empty()) manager->invite(ids);
}

void InvitePanelView::close() {
  // Only the manager's flag is cleared; the query stays as typed.
  if (CallManager* manager = calls()) manager->setShowInvite(false);
}

}  // namespace plimo
