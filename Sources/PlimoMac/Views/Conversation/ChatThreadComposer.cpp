// The composer of the conversation pane: the draft, the reply and edit bar,
// sending and saving, the sticker panel's choices and the attach menu.

#include "PlimoMac/Views/Conversation/ChatThreadView.h"

#include "PlimoMac/Services/Bubbles/MessageTexts.h"
#include "PlimoMac/Services/Polls/PollStore.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoMac/Views/Conversation/ConversationRules.h"
#include "PlimoMac/Views/Music/MusicSheetPresenter.h"
#include "PlimoModels/Stickers.h"
#include "PlimoModels/UnicodeText.h"

namespace plimo {

namespace {

// The message the context bar names: the edit target wins over the reply.
const std::optional<ChatMessage>& contextMessage(const AppState& state) {
  return state.navigation()->editTarget() ? state.navigation()->editTarget() : state.navigation()->replyTarget();
}

}  // namespace

void ChatThreadViewLogic::setDraft(const QString& draft) {
  if (draft == draft_) return;
  draft_ = draft;
  draftNotice_.reset();
  emit draftChanged();
  // Typing signals, never while an edit is under way.
  if (!state_ || state_->navigation()->editTarget()) return;
  if (const auto t = thread()) state_->chats()->draftChanged(draft_.toStdString(), t->id);
}

void ChatThreadViewLogic::editTargetChanged() {
  if (!state_) return;
  const std::optional<ChatMessage>& target = state_->navigation()->editTarget();
  // A newly chosen message replaces the draft; ending the edit leaves it.
  if (target && target != lastEditTarget_) setDraft(QString::fromStdString(target->body));
  lastEditTarget_ = target;
  emit changed();
  emit draftChanged();
}

QString ChatThreadViewLogic::placeholder() const {
  return isRequest() ? QStringLiteral("Ответьте, чтобы принять запрос") : QStringLiteral("Сообщение");
}

QString ChatThreadViewLogic::focusToken() const {
  if (!state_) return {};
  // A new chat, edit target or reply target takes the keyboard focus again.
  const auto id = [](const std::optional<ChatMessage>& m) {
    return m ? QString::fromStdString(m->id.rawValue()) : QString();
  };
  return threadID() + QLatin1Char('|') + id(state_->navigation()->editTarget()) + QLatin1Char('|') + id(state_->navigation()->replyTarget());
}

bool ChatThreadViewLogic::contextShown() const { return state_ && contextMessage(*state_).has_value(); }

bool ChatThreadViewLogic::editing() const { return state_ && state_->navigation()->editTarget().has_value(); }

QString ChatThreadViewLogic::contextTitle() const {
  if (!state_) return {};
  if (state_->navigation()->editTarget()) return QStringLiteral("Редактирование");
  const auto& reply = state_->navigation()->replyTarget();
  if (!reply) return {};
  return QStringLiteral("Ответ: ") + QString::fromStdString(conversation::replyAuthor(*state_, *reply));
}

QString ChatThreadViewLogic::contextPreview() const {
  if (!state_) return {};
  const auto& message = contextMessage(*state_);
  return message ? QString::fromStdString(texts::preview(*message)) : QString();
}

QString ChatThreadViewLogic::contextIcon() const {
  if (!state_ || state_->navigation()->editTarget()) return {};
  const auto& reply = state_->navigation()->replyTarget();
  if (!reply) return {};
  // The message itself is at hand: its kind decides, not a preview's words.
  return QString::fromStdString(bubbles::replyIcon(&*reply, "").value_or(""));
}

bool ChatThreadViewLogic::sendShown() const { return !draft_.isEmpty() || editing(); }

QString ChatThreadViewLogic::draftNotice() const {
  // Counted once a draft: a long one takes a while, and several bindings
  // read it after every change of the text.
  if (!draftNotice_)
    draftNotice_ = QString::fromStdString(conversation::draftLimitNotice(draft_.toStdString()).value_or(""));
  return *draftNotice_;
}

bool ChatThreadViewLogic::pollOffered() const { return chatIDs::groupID(thread()).has_value(); }

void ChatThreadViewLogic::setStickersOpen(bool open) {
  if (open == stickersOpen_) return;
  stickersOpen_ = open;
  emit stickersOpenChanged();
}

void ChatThreadViewLogic::toggleStickers() { setStickersOpen(!stickersOpen_); }


void ChatThreadViewLogic::cancelContext() {
  if (!state_) return;
  if (state_->navigation()->editTarget()) setDraft(QString());
  state_->navigation()->setReplyTarget(std::nullopt);
  state_->navigation()->setEditTarget(std::nullopt);
}

void ChatThreadViewLogic::send() {
  // A blocked chat keeps the draft for when the block is lifted.
  const auto t = writableThread();
  if (!t) return;
  // A text too long to send stays in the composer under its notice.
  if (!draftNotice().isEmpty()) return;
  // The state trims the text and drops a blank one (and an unchanged edit),
  // so a blank draft still ends reply or edit mode and empties the composer.
  if (const auto target = state_->navigation()->editTarget()) {
    state_->sending()->edit(*target, draft_.toStdString());
    state_->navigation()->setEditTarget(std::nullopt);
  } else {
    if (const auto peer = chatIDs::peerID(t); peer && state_->directory()->isRequest(*t))
      state_->directory()->acceptRequest(*peer);
    state_->sending()->sendText(draft_.toStdString(), t->id, state_->navigation()->replyTarget(), std::nullopt);
    state_->navigation()->setReplyTarget(std::nullopt);
  }
  setDraft(QString());
}

void ChatThreadViewLogic::pick(const StickerDTO& sticker, const StickerPackDTO& pack) {
  const auto t = writableThread();
  if (!t) return;
  // A pack emoji goes into the text at the caret; the panel stays.
  if (pack.kind == "emoji") {
    inserter_.insert(QString::fromStdString(PackEmoji::encode(lowercased(sticker.sticker_id), sticker.emoji)));
    return;
  }
  if (const auto peer = chatIDs::peerID(t); peer && state_->directory()->isRequest(*t))
    state_->directory()->acceptRequest(*peer);
  state_->sending()->sendText(StickerMessage::build(lowercased(sticker.sticker_id), sticker.emoji, lowercased(pack.pack_id),
                                         false, StickerFiles::origin()),
                   t->id, state_->navigation()->replyTarget(), std::nullopt);
  state_->navigation()->setReplyTarget(std::nullopt);
  setStickersOpen(false);
}

void ChatThreadViewLogic::openMusicPicker() {
  if (const auto t = thread()) MusicSheetPresenter::shared().openPicker(QString::fromStdString(t->id.rawValue()));
}

void ChatThreadViewLogic::openPollComposer() {
  const auto t = thread();
  const auto group = chatIDs::groupID(t);
  if (!group) return;
  QPointer<AppState> state = state_;
  PollStore::shared().setComposer(PollComposerTarget("group", *group, [state, thread = t->id](const Poll& poll) {
    if (state) state->sending()->sendPoll(poll.snapshot(), thread);
  }));
}

}  // namespace plimo
