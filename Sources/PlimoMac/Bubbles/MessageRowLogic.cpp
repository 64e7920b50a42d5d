/*
 * Resends a failed message as a new one, and turns a message's side, the appearance and the
 * delivery state into colours, opacity and widths. QML calls the two classes here: the row logic
 * converts its strings to typed ids and hands them to bubbles::retry, while the style methods
 * compute from their arguments alone.
 */
#include "PlimoMac/Bubbles/MessageRowLogic.h"

#include "PlimoMac/Bubbles/BubbleShape.h"
#include "PlimoMac/Bubbles/MessageContent.h"
#include "PlimoMac/Shell/Theme.h"

#include <algorithm>

namespace plimo {

namespace bubbles {

void retry(AppState& state, const MessageID& id, const ThreadID& thread) {
  // Without a session nothing could send the text again; removing the failed
  // message would lose it.
  if (!state.sync()) return;
  const auto& messages = state.messages(thread);
  const auto found =
      std::find_if(messages.begin(), messages.end(), [&](const ChatMessage& m) { return m.id == id; });
  // A second call for the same message ends here, because the first has already removed it.
  if (found == messages.end() || !canRetry(*found)) return;
  // Copied before the removal invalidates the reference.
  const ChatMessage failed = *found;
  state.removeMessage(failed.id, failed.threadID);
  if (failed.poll)
    state.sendPoll(*failed.poll, failed.threadID);
  else
    state.sendText(failed.body, failed.threadID);
}

}  // namespace bubbles

MessageRowLogic::MessageRowLogic(QObject* parent) : QObject(parent) {}

void MessageRowLogic::setStateObject(QObject* state) {
  // An object of another type casts to null, which clears the state and turns retry into a no-op.
  auto* typed = qobject_cast<AppState*>(state);
  if (state_ == typed) return;
  state_ = typed;
  emit stateChanged();
}

QColor BubbleStyle::fillColor(bool mine, bool dark) const {
  return Theme::color(mine ? Theme::Role::bubbleMine : Theme::Role::bubbleIn, dark);
}

QColor BubbleStyle::borderColor(bool mine, bool dark) const {
  return mine ? QColor(Qt::transparent) : Theme::color(Theme::Role::bubbleInBorder, dark);
}

QColor BubbleStyle::textColor(bool mine, bool dark) const {
  return Theme::color(mine ? Theme::Role::bubbleMineText : Theme::Role::textPrimary, dark);
}

QColor BubbleStyle::metaColor(bool mine, bool onMedia, bool dark) const {
  if (onMedia) return QColor(Qt::white);
  return Theme::color(mine ? Theme::Role::bubbleMineMeta : Theme::Role::textTertiary, dark);
}

QColor BubbleStyle::senderColor(int paletteIndex, bool dark) const {
  // Clamped while still signed: -1 becomes 0, whereas cast first it would be a huge index. An
  // index past the end takes the last colour.
  const auto index = static_cast<std::size_t>(std::clamp(paletteIndex, 0, int(Theme::kSenderPaletteCount) - 1));
  return Theme::senderPaletteColor(index, dark);
}

double BubbleStyle::frameOpacity(const QString& deliveryState) const {
  const auto state = fromRawValue<DeliveryState>(deliveryState.toStdString());
  // An unknown delivery string counts as sent, so it is not dimmed.
  return bubbles::frameOpacity(state.value_or(DeliveryState::sent));
}

double BubbleStyle::bubbleMaxWidth(double listWidth) const { return bubbles::bubbleMaxWidth(listWidth); }

void MessageRowLogic::retry(const QString& messageId, const QString& threadId) {
  if (!state_) return;
  bubbles::retry(*state_, MessageID(messageId.toStdString()), ThreadID(threadId.toStdString()));
}

}  // namespace plimo
