/*
 * Tells which moderation dialog, sheet or toast is up and carries out the user's answer. What is
 * open lives in the state as targets: showing something means setting its target, closing it means
 * clearing it, and the change signals make the host read again. The host itself stores only the
 * contents of the last toast. The report sheet works differently: it copies its subject once,
 * keeps the user's input in its own fields and sends the report in a coroutine that can outlast
 * it.
 */
#include "PlimoMac/Views/Moderation/ModerationHost.h"

#include "PlimoMac/State/MessageTexts.h"
#include "PlimoTransport/Async.h"

namespace plimo {

namespace {

QString hostText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- the host -------------------------------------------------------------------------------

void ModerationHostLogic::watch(AppState& state) {
  // One loop serves all three because these signals share a single member pointer type.
  for (auto signal : {&DirectoryState::reportTargetChanged, &DirectoryState::blockConfirmChanged,
                      &DirectoryState::leaveConfirmChanged})
    follow(state.directory(), signal);
  follow(state.links(), &LinksState::inviteTargetChanged);
  follow(state.sending(), &SendingState::forwardTargetChanged);
  follow(state.navigation(), &NavigationState::toastChanged);
}

void ModerationHostLogic::refresh() {
  // Without a toast the fields keep their last values, so the texts remain readable after
  // toastShown() has turned false.
  if (state_ && state_->navigation()->toast()) {
    toastTitle_ = hostText(state_->navigation()->toast()->title);
    // A toast without a subtitle must clear the field, or the previous toast's subtitle would
    // appear under the new title.
    toastSubtitle_ = state_->navigation()->toast()->subtitle ? hostText(*state_->navigation()->toast()->subtitle)
                                                             : QString();
    toastProblem_ = state_->navigation()->toast()->problem;
    toastWorking_ = state_->navigation()->toast()->working;
  }
}

// Identifies the current report target, so that a sheet can later say which one it is closing;
// empty when there is none.
QString ModerationHostLogic::reportKey() const {
  return state_ && state_->directory()->reportTarget()
             ? state_->directory()->reportTarget()->id.toString(QUuid::WithoutBraces)
             : QString();
}

QString ModerationHostLogic::inviteKey() const {
  return state_ && state_->links()->inviteTarget() ? state_->links()->inviteTarget()->id.toString(QUuid::WithoutBraces)
                                                   : QString();
}

void ModerationHostLogic::closeInvite(const QString& key) {
  // Only the sheet of the current target may clear it. If sheet A reports its closing after target
  // B was set, the keys differ and B stays. The empty key is refused because inviteKey() is empty
  // too when nothing is open.
  if (state_ && !key.isEmpty() && inviteKey() == key) state_->links()->setInviteTarget(std::nullopt);
}

bool ModerationHostLogic::forwardShown() const { return state_ && state_->sending()->forwardTarget().has_value(); }

bool ModerationHostLogic::blockShown() const { return state_ && state_->directory()->blockConfirm(); }

QString ModerationHostLogic::blockTitle() const {
  return blockShown() ? moderation::blockTitle(state_->directory()->blockConfirm()->name) : QString();
}

bool ModerationHostLogic::leaveShown() const { return state_ && state_->directory()->leaveConfirm(); }

QString ModerationHostLogic::leaveTitle() const {
  return leaveShown() ? moderation::leaveTitle(state_->directory()->leaveConfirm()->title) : QString();
}

bool ModerationHostLogic::toastShown() const { return state_ && state_->navigation()->toast(); }

void ModerationHostLogic::closeReport(const QString& key) {
  // The same key rule as in closeInvite(): a late close leaves a newer report alone.
  if (state_ && !key.isEmpty() && reportKey() == key) state_->directory()->setReportTarget(std::nullopt);
}

void ModerationHostLogic::confirmBlock() {
  if (!blockShown()) return;
  // Copied first, because clearing the confirmation below takes the subject away with it.
  const std::string userID = state_->directory()->blockConfirm()->userID;
  state_->directory()->setBlockConfirm(std::nullopt);
  // With an empty id the dialog still closes, but nobody is blocked.
  if (!userID.empty()) state_->directory()->block(userID);
}

void ModerationHostLogic::blockAndReport() {
  if (!blockShown()) return;
  // The report is about the person: a message or group of the confirmed
  // subject is not carried over, and blocking waits for the report.
  const ReportTarget report = ReportTarget::blockingAndReporting(*state_->directory()->blockConfirm());
  // The confirmation is cleared before the report target is set, so this step does not put the
  // dialog and the sheet up together. The report was built above, while the subject was still
  // there.
  state_->directory()->setBlockConfirm(std::nullopt);
  state_->directory()->setReportTarget(report);
}

void ModerationHostLogic::closeBlock() {
  if (blockShown()) state_->directory()->setBlockConfirm(std::nullopt);
}

void ModerationHostLogic::confirmLeave() {
  if (!leaveShown()) return;
  // A full copy, since leaveGroup() runs after the confirmation that held the thread is cleared.
  const ChatThread thread = *state_->directory()->leaveConfirm();
  state_->directory()->setLeaveConfirm(std::nullopt);
  state_->directory()->leaveGroup(thread);
}

void ModerationHostLogic::closeLeave() {
  if (leaveShown()) state_->directory()->setLeaveConfirm(std::nullopt);
}

// ---- the report sheet -----------------------------------------------------------------------

void ReportSheetLogic::refresh() {
  // The subject is fixed for the sheet's life; a new subject makes a new sheet.
  if (state_ && !target_ && state_->directory()->reportTarget()) {
    target_ = state_->directory()->reportTarget();
    form_ = moderation::reportForm(*target_);
    // Set only together with the subject. Later refreshes skip this block, so they do not undo a
    // choice the user has made on the toggle.
    alsoBlock_ = target_->blockByDefault;
  }
  emit formChanged();
  emit inputChanged();
}

QString ReportSheetLogic::quoteName() const { return target_ ? hostText(target_->name) : QString(); }

QString ReportSheetLogic::quoteText() const {
  // Empty when the report is about a person or group without a particular message.
  return target_ && target_->message ? hostText(texts::preview(*target_->message)) : QString();
}

QString ReportSheetLogic::option() const {
  switch (form_.option) {
    case moderation::ReportOption::notifyAdmins: return QStringLiteral("admins");
    case moderation::ReportOption::alsoBlock: return QStringLiteral("block");
    case moderation::ReportOption::none: return {};
  }
  return {};
}

QString ReportSheetLogic::optionLabel() const {
  switch (form_.option) {
    case moderation::ReportOption::notifyAdmins: return QStringLiteral("Сообщить админам группы");
    case moderation::ReportOption::alsoBlock: return QStringLiteral("Также заблокировать");
    case moderation::ReportOption::none: return {};
  }
  return {};
}

bool ReportSheetLogic::optionOn() const {
  return form_.option == moderation::ReportOption::notifyAdmins ? notifyAdmins_ : alsoBlock_;
}

void ReportSheetLogic::setOptionOn(bool on) {
  if (form_.option == moderation::ReportOption::notifyAdmins) notifyAdmins_ = on;
  else if (form_.option == moderation::ReportOption::alsoBlock) alsoBlock_ = on;
  // Emitted even when the form has no option and neither flag changed, so a bound toggle reads its
  // value again.
  emit inputChanged();
}

QStringList ReportSheetLogic::reasons() const {
  QStringList titles;
  // Titles keep the order of allReportReasons, because setReason() takes an index into this list
  // and send() uses it on the array.
  for (const ReportReason reason : allReportReasons) titles << QString::fromUtf8(plimo::title(reason));
  return titles;
}

void ReportSheetLogic::setReason(int index) {
  // send() indexes the array without a check of its own, so an index such as -1 or the array's
  // size has to be dropped here.
  if (index < 0 || index >= static_cast<int>(allReportReasons.size()) || index == reason_) return;
  reason_ = index;
  emit inputChanged();
}

void ReportSheetLogic::setComment(const QString& text) {
  if (text == comment_) return;
  comment_ = text;
  emit inputChanged();
}

void ReportSheetLogic::send() {
  // A second click while a report is under way does nothing.
  if (sending_ || !state_ || !target_) return;
  sending_ = true;
  emit progressChanged();
  // The subject, reason, comment and flags are fixed at this point; edits made while the report is
  // being sent do not reach it.
  const ReportTarget target = *target_;
  const ReportReason reason = allReportReasons[static_cast<std::size_t>(reason_)];
  const std::string comment = comment_.toStdString();
  const moderation::ReportSend how = moderation::reportSend(target, alsoBlock_, notifyAdmins_);
  QPointer<AppState> state = state_;
  QPointer<ReportSheetLogic> self(this);
  // The report goes on when the sheet closes meanwhile: the state still
  // blocks and shows its notice; only this sheet's own steps are skipped.
  spawn(state_, [state, self, target, reason, comment, how](CancelToken) -> QCoro::Task<> {
    if (!state) co_return;
    const bool sent = co_await state->directory()->sendReport(target, reason, comment, how.block, how.notifyAdmins);
    if (!self) co_return;
    self->sending_ = false;
    // The input stays as it was, so the user can send again. The flag is lowered in
    // dismissFailure().
    if (!sent) self->failed_ = true;
    emit self->progressChanged();
    // Emitted after the progress signal and as the last step, because its handler may close the
    // sheet.
    if (sent) emit self->done();
  });
}

void ReportSheetLogic::dismissFailure() {
  if (!failed_) return;
  failed_ = false;
  emit progressChanged();
}

}  // namespace plimo
