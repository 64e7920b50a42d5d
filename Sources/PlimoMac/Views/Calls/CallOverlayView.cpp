/*
 * Answers the overlay's QML from the current call manager and hands its actions back to that
 * manager. A manager arrives through refresh(), which takes the state's own, or through
 * setCalls(); attach() then subscribes to its change signal. On each such signal the route is
 * noted first and `changed` follows, upon which the bound properties are read again. The getters
 * keep no copies: they compute from the manager on every read and fall back to a neutral value
 * while there is none. Only the last route, the easing flag and the keyed tile rows are stored
 * here.
 */
#include "PlimoMac/Views/Calls/CallOverlayView.h"

#include "PlimoMac/Services/Calls/CallText.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Calls/CallViewRules.h"

namespace plimo {

namespace {

QString qtext(const std::string& value) { return QString::fromStdString(value); }

QVariantMap lookMap(const CallViewRules::ButtonLook& look) {
  return {{QStringLiteral("symbol"), qtext(look.symbol)},
          {QStringLiteral("fill"), look.fill},
          {QStringLiteral("foreground"), look.foreground},
          {QStringLiteral("label"), qtext(look.label)},
          {QStringLiteral("tooltip"), qtext(look.tooltip)}};
}

// `invite` stays an empty string for someone who has joined, so the views can tell the three cases
// apart by one value: empty, "ringing" or "noAnswer". The video goes in as a bare QObject pointer,
// so holding the map does not keep the track alive.
QVariantMap tileMap(const CallTile& tile) {
  QString invite;
  if (tile.invite) invite = *tile.invite == CallInviteState::ringing ? QStringLiteral("ringing") : QStringLiteral("noAnswer");
  return {{QStringLiteral("id"), qtext(tile.id)},
          {QStringLiteral("userId"), qtext(tile.userID)},
          {QStringLiteral("name"), qtext(tile.name)},
          {QStringLiteral("avatarKey"), tile.isSelf ? QStringLiteral("me") : qtext("peer:" + tile.userID)},
          {QStringLiteral("hasVideo"), tile.video != nullptr},
          {QStringLiteral("video"), QVariant::fromValue<QObject*>(tile.video.get())},
          {QStringLiteral("speaking"), tile.speaking},
          {QStringLiteral("micMuted"), tile.micMuted},
          {QStringLiteral("isSelf"), tile.isSelf},
          {QStringLiteral("invite"), invite}};
}

}  // namespace

// tileRows is a constant property whose content moves, so the rows are rebuilt from tiles() on
// every `changed`. A path that alters the tiles without emitting it would leave the rows stale.
CallOverlayView::CallOverlayView(QObject* parent) : StateView(parent), tileRows_(kTileRoles) {
  // Made first, so the rows are current before any view reads them.
  connect(this, &CallOverlayView::changed, this, [this] { tileRows_.setRows(keyedTileRows(tiles())); });
}

// The id is repeated beside the whole tile because the list matches rows by it, while the view
// draws from `tile`. The order of the tiles is kept.
QList<QVariantMap> keyedTileRows(const QVariantList& tiles) {
  QList<QVariantMap> rows;
  rows.reserve(tiles.size());
  for (const QVariant& tile : tiles) {
    const QVariantMap map = tile.toMap();
    rows.append({{QStringLiteral("id"), map.value(QStringLiteral("id"))}, {QStringLiteral("tile"), map}});
  }
  return rows;
}

// The inspector matters here only through miniTrailing(), so its signal is tied straight to
// `changed`.
void CallOverlayView::watch(AppState& state) {
  follow(state.callState(), &CallsState::callsChanged);
  follow(state.navigation(), &NavigationState::inspectorVisibleChanged, &CallOverlayView::changed);
}

// A refresh replaces a manager given by setCalls() with the state's one, or with none while there
// is no state. The route is noted right after, so the easing flag already belongs to the new
// manager.
void CallOverlayView::refresh() {
  attach(state_ ? state_->callState()->calls() : nullptr);
  noteRoute();
}

// A repeated manager is ignored, but null is never skipped: calls_ is a QPointer and turns null by
// itself when the manager is destroyed, so two equal nulls can still hide a change the views have
// not been told of.
void CallOverlayView::setCalls(CallManager* calls) {
  if (calls_ == calls && calls) return;
  attach(calls);
  noteRoute();
  emit changed();
}

void CallOverlayView::attach(CallManager* calls) {
  if (calls_ == calls && calls) return;
  // The old subscription goes first; otherwise a replaced manager that is still alive would keep
  // triggering updates here.
  disconnect(callsConnection_);
  calls_ = calls;
  if (calls_)
    callsConnection_ = connect(calls_, &CallManager::changed, this, [this] {
      noteRoute();
      emit changed();
    });
}

// Only minimising and restoring swap these two routes without a change of
// phase; a call that starts, is joined or ends changes the phase.
void CallOverlayView::noteRoute() {
  const QString now = route();
  // A change that leaves the route alone, such as a muted microphone, also leaves the easing flag
  // as the last real change of route set it.
  if (now == lastRoute_) return;
  const auto is = [](const QString& route, const char* name) { return route == QLatin1String(name); };
  // From "groupScreen" to "groupMini" gives true, and so does the way back; from "groupMini" to
  // "groupEnded" gives false, as does the first step away from "none".
  const bool eases = (is(lastRoute_, "groupScreen") && is(now, "groupMini")) ||
                     (is(lastRoute_, "groupMini") && is(now, "groupScreen"));
  // Stored before the early return below, since two swaps in a row keep the flag true and the next
  // comparison still needs the newest route.
  lastRoute_ = now;
  if (eases == routeEases_) return;
  routeEases_ = eases;
  emit routeEasesChanged();
}

// noteRoute() and deviceNotice() compare these names as text, so a name changed in routeName() has
// to change there too.
QString CallOverlayView::route() const {
  if (!calls_) return QStringLiteral("none");
  return QString::fromLatin1(
      CallViewRules::routeName(CallViewRules::route(calls_->phase(), calls_->isGroup(), calls_->minimized())));
}

QString CallOverlayView::title() const { return calls_ ? qtext(calls_->title()) : QString(); }

QString CallOverlayView::incomingSubtitle() const {
  return calls_ ? qtext(CallViewRules::subtitle("Входящий", calls_->isVideo())) : QString();
}

QString CallOverlayView::waitingText() const {
  return calls_ ? qtext(CallViewRules::waitingText(calls_->phase().kind)) : QString();
}

QString CallOverlayView::endedText() const { return calls_ ? qtext(calls_->phase().text) : QString(); }

bool CallOverlayView::isVideo() const { return calls_ && calls_->isVideo(); }

bool CallOverlayView::hasClock() const { return calls_ && calls_->startedAt().has_value(); }

QVariantList CallOverlayView::tiles() const {
  QVariantList list;
  if (calls_)
    for (const CallTile& tile : calls_->tiles()) list.push_back(tileMap(tile));
  return list;
}

bool CallOverlayView::hasLocalVideo() const { return calls_ && calls_->localVideo() != nullptr; }

QObject* CallOverlayView::localVideo() const { return calls_ ? calls_->localVideo().get() : nullptr; }

// Without a manager micOn() is true, so the control has its switched-on look, while the camera
// controls fall back to switched off.
QVariantMap CallOverlayView::micButton() const { return lookMap(CallViewRules::microphoneButton(micOn())); }
QVariantMap CallOverlayView::cameraButton() const {
  return lookMap(CallViewRules::cameraButton(calls_ && calls_->cameraOn()));
}
QVariantMap CallOverlayView::endButton() const { return lookMap(CallViewRules::endButton()); }
QVariantMap CallOverlayView::barMicButton() const { return lookMap(CallViewRules::barMicrophoneButton(micOn())); }
QVariantMap CallOverlayView::barCameraButton() const {
  return lookMap(CallViewRules::barCameraButton(calls_ && calls_->cameraOn()));
}
QVariantMap CallOverlayView::barLeaveButton() const { return lookMap(CallViewRules::barLeaveButton()); }

QString CallOverlayView::ringAvatarKey() const {
  return calls_ && calls_->groupID() ? qtext("group:" + *calls_->groupID()) : QString();
}

QString CallOverlayView::invitationLine() const {
  return calls_ ? qtext(CallViewRules::invitationLine(calls_->ring(), calls_->isVideo())) : QString();
}

bool CallOverlayView::showsRingPeople() const { return calls_ && CallViewRules::showsRingPeople(calls_->ring()); }

QVariantList CallOverlayView::ringPeople() const {
  QVariantList list;
  if (calls_ && calls_->ring())
    for (const CallPerson& p : calls_->ring()->people)
      list.push_back(QVariantMap{{QStringLiteral("id"), qtext(p.id)}, {QStringLiteral("name"), qtext(p.name)}});
  return list;
}

// A count of 3 reads "уже в звонке: 3". Zero would be written out as well; whether the line has a
// place is the matter of showsRingPeople().
QString CallOverlayView::ringCountText() const {
  return calls_ && calls_->ring() ? QStringLiteral("уже в звонке: ") + QString::number(calls_->ring()->count)
                                  : QString();
}

QString CallOverlayView::acceptSymbol() const {
  return isVideo() ? QStringLiteral("video.fill") : QStringLiteral("phone.fill");
}

// Worked out anew for featured(), miniCaption() and miniSpeaking(), which agree because they read
// the same tiles and last speaker.
std::optional<CallTile> CallOverlayView::featuredTile() const {
  if (!calls_) return std::nullopt;
  return CallViewRules::featuredTile(calls_->tiles(), calls_->lastSpeakerID());
}

QVariantMap CallOverlayView::featured() const {
  const auto tile = featuredTile();
  return tile ? tileMap(*tile) : QVariantMap();
}

QString CallOverlayView::miniCaption() const {
  if (!calls_) return {};
  return qtext(CallViewRules::miniCaption(featuredTile(), calls_->title(), CallViewRules::joinedCount(calls_->tiles())));
}

// True also when there is nobody to feature, and so without a manager.
bool CallOverlayView::miniSpeaking() const {
  const auto tile = featuredTile();
  return !tile || tile->speaking;
}

double CallOverlayView::miniTrailing() const {
  return CallViewRules::miniTrailing(state_ && state_->navigation()->inspectorVisible());
}

bool CallOverlayView::micOn() const { return !calls_ || calls_->micOn(); }

bool CallOverlayView::leaveConfirm() const { return calls_ && calls_->leaveConfirm(); }

QString CallOverlayView::toast() const { return calls_ && calls_->toast() ? qtext(*calls_->toast()) : QString(); }

// Limited to the routes that show a call under way in full; a ring, the mini card and the ended
// notices get an empty text even if the manager has one.
QString CallOverlayView::deviceNotice() const {
  const QString r = route();
  if (!calls_ || (r != QLatin1String("waiting") && r != QLatin1String("active") && r != QLatin1String("groupScreen")))
    return {};
  return calls_->deviceNoticeText();
}

double CallOverlayView::toastBottom() const {
  return CallViewRules::toastBottom(calls_ && calls_->inGroupCall(), calls_ && calls_->minimized());
}

// A method and not a property, because nothing here signals the passing of time: the caller has to
// ask again to see the clock move. A start at second 100 and a present of 165 hand 65 seconds to
// the formatter.
QString CallOverlayView::clockText() const {
  if (!calls_ || !calls_->startedAt()) return QStringLiteral("0:00");
  return qtext(CallText::clock(calls_->currentTime().timeIntervalSince1970() -
                               calls_->startedAt()->timeIntervalSince1970()));
}

QVariantMap CallOverlayView::grid(int count, double width, double height) const {
  const auto g = CallViewRules::oneToOneGrid(count, width, height);
  return {{QStringLiteral("columns"), g.columns},
          {QStringLiteral("rows"), g.rows},
          {QStringLiteral("tileWidth"), g.tileWidth},
          {QStringLiteral("tileHeight"), g.tileHeight}};
}

void CallOverlayView::accept(bool video) {
  if (calls_) calls_->accept(video);
}
// Answers in the kind the call was offered: a video call with video, an audio call without.
void CallOverlayView::acceptRing() {
  if (calls_) calls_->accept(calls_->isVideo());
}
void CallOverlayView::decline() {
  if (calls_) calls_->decline();
}
void CallOverlayView::dismissRing() {
  if (calls_) calls_->dismissRing();
}
void CallOverlayView::toggleMic() {
  if (calls_) calls_->toggleMic();
}
void CallOverlayView::toggleCamera() {
  if (calls_) calls_->toggleCamera();
}
void CallOverlayView::hangUp() {
  if (calls_) calls_->hangUp();
}
void CallOverlayView::requestLeave() {
  if (calls_) calls_->requestLeave();
}
void CallOverlayView::endForAll() {
  if (calls_) calls_->endForAll();
}
// The dialog's flag is cleared before hanging up, so the question is already withdrawn when the
// end of the call reaches the views.
void CallOverlayView::leave() {
  if (!calls_) return;
  calls_->setLeaveConfirm(false);
  calls_->hangUp();
}
void CallOverlayView::cancelLeave() {
  if (calls_) calls_->setLeaveConfirm(false);
}
void CallOverlayView::expand() {
  if (calls_) calls_->setMinimized(false);
}
void CallOverlayView::minimize() {
  if (calls_) calls_->setMinimized(true);
}
// requestLeave() decides whether to ask. If the flag is up afterwards, the card gives way to the
// full screen; if not, the minimised state is left alone. The pointer is tested again because it
// turns null should the manager be destroyed during the request.
void CallOverlayView::miniHangUp() {
  if (!calls_) return;
  calls_->requestLeave();
  if (calls_ && calls_->leaveConfirm()) calls_->setMinimized(false);
}

}  // namespace plimo
