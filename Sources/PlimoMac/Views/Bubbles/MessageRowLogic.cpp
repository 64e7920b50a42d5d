/*
 * Gives the QML of a message row its colours, sizes and text pieces, and turns its clicks into
 * changes of the application state. BubbleStyle answers from its arguments alone. MessageRowLogic
 * receives ids as strings, resolves them with find into copies of the messages and passes those
 * on. For menus, buildMenu stores in built_ what each item needs and gives QML an index, which
 * trigger later uses. An index is therefore good only until the next buildMenu.
 */
#include "PlimoMac/Views/Bubbles/MessageRowLogic.h"

#include "PlimoMac/Services/Bubbles/BodyShape.h"
#include "PlimoMac/Services/Bubbles/MessageContent.h"
#include "PlimoMac/Services/Bubbles/Reactions.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Bubbles/BubbleShape.h"
#include "PlimoModels/ShownText.h"

#include <QKeySequence>

#include <algorithm>

namespace plimo {

namespace bubbles {

// The new message is sent only after the failed one is removed, so the thread does not keep both.
// A poll takes precedence over the body when the message has one.
void retry(AppState& state, const MessageID& id, const ThreadID& thread) {
  // Without a session nothing could send the text again; removing the failed
  // message would lose it.
  if (!state.sync()) return;
  const auto& messages = state.messageState()->messages(thread);
  const auto found =
      std::find_if(messages.begin(), messages.end(), [&](const ChatMessage& m) { return m.id == id; });
  // The test is made on the stored message, not on what the row last showed. A second call after
  // the first has removed the message finds nothing and sends nothing.
  if (found == messages.end() || !canRetry(*found)) return;
  // Copied before the removal invalidates the reference.
  const ChatMessage failed = *found;
  state.messageState()->removeMessage(failed.id, failed.threadID);
  if (failed.poll)
    state.sending()->sendPoll(*failed.poll, failed.threadID);
  else
    state.sending()->sendText(failed.body, failed.threadID);
}

}  // namespace bubbles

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
  // An index outside the palette is pulled to its nearest end: -1 gives the first colour, and one
  // past the end gives the last.
  const auto index = static_cast<std::size_t>(std::clamp(paletteIndex, 0, int(Theme::kSenderPaletteCount) - 1));
  return Theme::senderPaletteColor(index, dark);
}

double BubbleStyle::frameOpacity(const QString& deliveryState) const {
  // A string that names no delivery state is drawn like a sent message.
  const auto state = fromRawValue<DeliveryState>(deliveryState.toStdString());
  return bubbles::frameOpacity(state.value_or(DeliveryState::sent));
}

// The bubbles:: qualifier is needed: without it the name would resolve to this method, which would
// call itself without end.
double BubbleStyle::bubbleMaxWidth(double listWidth) const { return bubbles::bubbleMaxWidth(listWidth); }

QVariantMap BubbleStyle::chipColors(const QString& style, bool mine, bool dark) const {
  // A string that matches none of the three names counts as "below", so a misspelt style shows up
  // as the wrong colours rather than as an error.
  const auto parsed = style == QLatin1String("overMedia")      ? bubbles::ChipStyle::overMedia
                      : style == QLatin1String("inMineBubble") ? bubbles::ChipStyle::inMineBubble
                      : style == QLatin1String("inBubble")     ? bubbles::ChipStyle::inBubble
                                                               : bubbles::ChipStyle::below;
  const auto colors = bubbles::chipColors(parsed, mine, dark);
  return {{"fill", colors.fill}, {"border", colors.border}, {"count", colors.count}};
}

// The strings returned here are the ones chipColors compares against, so the two methods have to
// change together.
QString BubbleStyle::pillStyle(bool overMedia, bool isMine) const {
  switch (bubbles::chipStyle(overMedia, isMine)) {
    case bubbles::ChipStyle::overMedia: return QStringLiteral("overMedia");
    case bubbles::ChipStyle::inMineBubble: return QStringLiteral("inMineBubble");
    case bubbles::ChipStyle::inBubble: return QStringLiteral("inBubble");
    case bubbles::ChipStyle::below: break;
  }
  return QStringLiteral("below");
}

QStringList BubbleStyle::wholeText(const QString& text) const {
  QStringList pieces;
  // Each piece is converted from UTF-8 on its own, so a piece must end on a whole character; a
  // split one would turn into replacement characters.
  for (const std::string& piece : shown::pieces(text.toStdString(), shown::kPiece))
    pieces.push_back(QString::fromStdString(piece));
  return pieces;
}

bool BubbleStyle::shownInPart(const QString& text) const { return BodyShape::of(text.toStdString())->cut(); }

QStringList BubbleStyle::quickReactions() const {
  QStringList out;
  for (const std::string_view emoji : bubbles::kQuickReactions)
    out.push_back(QString::fromUtf8(emoji.data(), static_cast<qsizetype>(emoji.size())));
  // A string_view need not end in a null character, which is why the size was passed along with
  // the data above.
  return out;
}

// Gives a copy, which stays valid when the list changes afterwards. A missing state, an empty id,
// a thread without a list and an unknown id all give nothing. A result therefore implies that
// state_ is set, and react, reply and buildMenu rely on this when they use state_ without a test
// of their own.
std::optional<ChatMessage> MessageRowLogic::find(const QString& messageId, const QString& threadId) const {
  if (!state_ || messageId.isEmpty()) return std::nullopt;
  const ThreadID thread(threadId.toStdString());
  if (!state_->messageState()->hasMessageList(thread)) return std::nullopt;
  const auto& messages = state_->messageState()->messages(thread);
  const MessageID id(messageId.toStdString());
  const auto found =
      std::find_if(messages.begin(), messages.end(), [&](const ChatMessage& m) { return m.id == id; });
  if (found == messages.end()) return std::nullopt;
  return *found;
}

void MessageRowLogic::react(const QString& messageId, const QString& threadId, const QString& emoji,
                            const QStringList& albumIds) {
  const auto message = find(messageId, threadId);
  if (!message) return;
  std::vector<ChatMessage> album;
  // Pictures that cannot be found are left out and the rest keep their order: three ids with one
  // unknown give an album of two.
  for (const QString& id : albumIds)
    if (auto item = find(id, threadId)) album.push_back(std::move(*item));
  state_->messageState()->react(*message, emoji.toStdString(), album);
}

void MessageRowLogic::reply(const QString& messageId, const QString& threadId) {
  const auto message = find(messageId, threadId);
  if (!message) return;
  // The same two steps as the menu's reply action, but on the row's message instead of a menu
  // target.
  state_->navigation()->setEditTarget(std::nullopt);
  state_->navigation()->setReplyTarget(*message);
}

QVariantList MessageRowLogic::buildMenu(const QString& messageId, const QString& threadId, const QString& focusId,
                                        bool isGroup, const QString& form) {
  // Cleared before the lookup, so that when the message is gone no entry of the previous menu can
  // still be triggered.
  built_.clear();
  const auto message = find(messageId, threadId);
  if (!message) return {};
  const std::optional<ChatThread> openChat = state_->selectedThread();
  // An empty or unknown focusId leaves the focus unset, and the entries then act on the row's
  // message.
  bubbles::MenuSubject subject{*message, find(focusId, threadId), openChat.has_value()};
  const auto sections = bubbles::menuSections(subject);
  const bool context = form == QLatin1String("context");
  // The reaction row is asked for only when the message is not local; menuLayout ignores the
  // request in the pull-down form.
  const auto lines = bubbles::menuLayout(sections, context ? bubbles::MenuForm::context : bubbles::MenuForm::pullDown,
                                         !bubbles::isLocal(message->id));
  QVariantList out;
  for (const bubbles::MenuLine& line : lines) {
    switch (line.kind) {
      case bubbles::MenuLine::Kind::reactions: out.push_back(QVariantMap{{"kind", "reactions"}}); break;
      case bubbles::MenuLine::Kind::separator: out.push_back(QVariantMap{{"kind", "separator"}}); break;
      case bubbles::MenuLine::Kind::item: {
        const auto& item = sections[static_cast<std::size_t>(line.section)][static_cast<std::size_t>(line.entry)];
        // Stored before the map is built, so that size() - 1 is this item's own index. It counts
        // items, not lines: for reactions, separator, item, item the two entries are 0 and 1.
        built_.push_back({item.action, *message, bubbles::menuTarget(subject), openChat, isGroup});
        // A shortcut of "c" becomes "Ctrl+C" and is then written in the platform's own notation;
        // an item without a shortcut gets an empty hint.
        out.push_back(QVariantMap{{"kind", "item"},
                                  {"title", QString::fromStdString(item.title)},
                                  {"icon", QString::fromStdString(item.icon)},
                                  {"shortcut", QString::fromStdString(item.shortcut)},
                                  {"keyHint", item.shortcut.empty() ? QString()
                                                                    : QKeySequence(QStringLiteral("Ctrl+") +
                                                                                   QString::fromStdString(item.shortcut).toUpper())
                                                                          .toString(QKeySequence::NativeText)},
                                  {"destructive", item.destructive},
                                  {"entry", static_cast<int>(built_.size()) - 1}});
        break;
      }
    }
  }
  return out;
}

void MessageRowLogic::trigger(int entry) {
  // Also covers a menu that came out empty: with nothing in built_, any index is refused.
  if (!state_ || entry < 0 || static_cast<std::size_t>(entry) >= built_.size()) return;
  // Copied because the action changes the state, and a menu rebuilt in response would clear built_
  // and leave a reference dangling.
  const BuiltEntry chosen = built_[static_cast<std::size_t>(entry)];
  bubbles::perform(*state_, chosen.action, chosen.rowMessage, chosen.target, chosen.openChat, chosen.isGroup);
}

void MessageRowLogic::retry(const QString& messageId, const QString& threadId) {
  // The free function takes the state by reference, so a null one has to be stopped here.
  if (!state_) return;
  bubbles::retry(*state_, MessageID(messageId.toStdString()), ThreadID(threadId.toStdString()));
}

}  // namespace plimo
