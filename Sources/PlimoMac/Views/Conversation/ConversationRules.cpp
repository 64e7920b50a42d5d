/*
 * Answers the conversation pane's questions from the application state, keeping nothing between
 * calls. The prefix of a chat's id tells a person from a group, and what follows it is the key
 * into the live calls and the last-seen times. statusLine asks liveCall about groups, and its
 * early returns set the priority, so the order of the tests is part of the result.
 */
#include "PlimoMac/Views/Conversation/ConversationRules.h"

#include "PlimoModels/ShownText.h"
#include "PlimoModels/UnicodeText.h"

#include <QKeySequence>

namespace plimo::conversation {

bool liveCall(const AppState& state, const ChatThread& thread) {
  const std::string& id = thread.id.rawValue();
  if (!id.starts_with(ThreadID::kGroupPrefix)) return false;
  return state.callState()->groupCalls().live.count(id.substr(ThreadID::kGroupPrefix.size())) != 0;
}

StatusLine statusLine(const AppState& state, const ChatThread& thread) {
  if (state.chats()->typingThreads().count(thread.id)) return {"печатает…", true};
  const bool group = chatIDs::groupID(thread).has_value();
  if (group && liveCall(state, thread))
    return {state.directory()->memberCountText(thread).value_or("группа") + " · идёт звонок", false};
  if (group) return {state.directory()->groupStatusText(thread).value_or("группа"), false};
  // Groups have returned by now, so the blocked and request texts are for chats with no group id.
  if (state.directory()->isBlocked(thread)) return {"заблокирован", false};
  if (state.directory()->isRequest(thread)) return {"не в контактах", false};
  if (state.directory()->isOutgoingRequest(thread)) return {"не в контактах · запрос отправлен", false};
  const std::string& id = thread.id.rawValue();
  std::optional<Date> lastSeen;
  // substr throws when its start lies past the end, so a shorter id is not cut and goes on without
  // a last-seen time.
  if (id.size() > ThreadID::kPeerPrefix.size()) {
    const auto& seen = state.chats()->lastSeenByUser();
    if (const auto found = seen.find(id.substr(ThreadID::kPeerPrefix.size())); found != seen.end())
      lastSeen = found->second;
  }
  return {ChatsState::lastSeenText(thread.isOnline, lastSeen), false};
}

std::optional<CallTarget> callTarget(const ThreadID& thread) {
  const std::string& id = thread.rawValue();
  if (id.starts_with(ThreadID::kPeerPrefix)) return CallTarget{false, id.substr(ThreadID::kPeerPrefix.size())};
  if (id.starts_with(ThreadID::kGroupPrefix)) return CallTarget{true, id.substr(ThreadID::kGroupPrefix.size())};
  return std::nullopt;
}

bool callsEnabled(const AppState& state, const ChatThread& thread) {
  return !state.directory()->isBlocked(thread) && !state.directory()->isRequest(thread) &&
         !state.directory()->isOutgoingRequest(thread);
}

std::string replyAuthor(const AppState& state, const ChatMessage& message) {
  if (message.isMine) return "Вы";
  if (auto name = state.names()->displayName(message.senderID)) return shown::name(*name);
  if (auto thread = state.selectedThread()) return shown::name(thread->title);
  return {};
}

std::optional<std::string> draftLimitNotice(std::string_view draft) {
  // Every character takes a byte at least: a short draft needs no count.
  if (draft.size() <= kMaxMessageCharacters) return std::nullopt;
  // Bytes can only overestimate: 3000 two-byte Cyrillic letters take 6000 bytes, get counted here
  // and still pass. Trimming first keeps blank ends from pushing a draft over the limit.
  const std::size_t count = graphemeCount(trimmed(draft, TrimSet::whitespacesAndNewlines));
  if (count <= kMaxMessageCharacters) return std::nullopt;
  return "Сообщение длиннее " + std::to_string(kMaxMessageCharacters) + " символов (сейчас " + std::to_string(count) +
         "). Сократите его или разделите на несколько.";
}

QString recordButtonHelp(bool circleMode) {
  if (circleMode) return QStringLiteral("Видеосообщение · удерживайте — голосовое");
  // "Alt" on this platform where the Mac names its Option key.
  const QString chord = QKeySequence(Qt::ALT | Qt::Key_A).toString(QKeySequence::NativeText);
  // The letter A is there only to make a complete chord: where it reads Alt+A, cutting at the last
  // plus leaves Alt.
  const QString alt = chord.left(chord.lastIndexOf(QLatin1Char('+')));
  return QStringLiteral("Голосовое · %1-клик или удерживайте — видеосообщение").arg(alt);
}

}  // namespace plimo::conversation
