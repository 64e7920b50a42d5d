/*
 * Finds the messages that contain the query and turns a step count from the newest match into a
 * list position, a counter text and the next step. Nothing is stored here: the caller holds the
 * index, and since the match list can shrink under it, currentMatch and searchCounter clamp it in
 * the same way.
 */
#include "PlimoMac/Views/Conversation/InChatSearch.h"

#include "PlimoModels/UnicodeText.h"

#include <algorithm>

namespace plimo::conversation {

std::string searchKey(const std::string& query) { return trimmed(query, TrimSet::whitespaces); }

std::vector<std::size_t> searchMatches(const std::vector<ChatMessage>& messages, const std::string& query,
                                       bool searching) {
  std::vector<std::size_t> matches;
  const std::string key = searchKey(query);
  // QString::contains finds an empty needle in any text, so a blank key has to leave before the
  // loop.
  if (!searching || key.empty()) return matches;
  const QString needle = QString::fromStdString(key);
  const auto contains = [&needle](const std::string& text) {
    return QString::fromStdString(text).contains(needle, Qt::CaseInsensitive);
  };
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const ChatMessage& m = messages[i];
    if (contains(m.body) || (m.media && m.media->fileName && contains(*m.media->fileName))) matches.push_back(i);
  }
  return matches;
}

std::optional<std::size_t> currentMatch(std::size_t count, int index) {
  if (count == 0) return std::nullopt;
  // With 5 matches, index 1 gives position 3, and index 9 is held to 4 steps and gives position 0.
  const std::size_t steps = std::min<std::size_t>(static_cast<std::size_t>(std::max(index, 0)), count - 1);
  return count - 1 - steps;
}

QString searchCounter(const std::string& query, std::size_t count, int index) {
  if (query.empty()) return {};
  if (count == 0) return QStringLiteral("Не найдено");
  const std::size_t position = std::min<std::size_t>(static_cast<std::size_t>(std::max(index, 0)), count - 1) + 1;
  return QStringLiteral("%1 из %2").arg(position).arg(count);
}

int searchIndexAfterReturn(int index, std::size_t count) {
  if (count == 0) return index;
  // With 5 matches, index 3 goes to 4 and index 4 wraps to 0.
  return static_cast<int>((static_cast<std::size_t>(std::max(index, 0)) + 1) % count);
}

int searchIndexEarlier(int index, std::size_t count) {
  if (count == 0) return index;
  return std::min(static_cast<int>(count) - 1, index + 1);
}

int searchIndexLater(int index) { return std::max(index - 1, 0); }

}  // namespace plimo::conversation
