#pragma once

// Search inside the open chat: which loaded messages match the query, which
// match is current (counted from the newest), the counter text of the bar
// and how Return and the two arrows step through the matches. Only the
// messages in memory are searched; nothing asks the store or the server.

#include "PlimoModels/ChatModels.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace plimo::conversation {

// The query as the search uses it: spaces and tabs (and other space
// separators) trimmed at both ends; line breaks stay.
std::string searchKey(const std::string& query);

// The positions of the matching messages, oldest first: none while the bar
// is closed or the trimmed query is empty; otherwise every message whose body
// contains the trimmed query, or failing that whose attachment's file name
// does, ignoring case (Unicode case folding, Cyrillic included).
std::vector<std::size_t> searchMatches(const std::vector<ChatMessage>& messages, const std::string& query,
                                       bool searching);

// The position in the match list of the current match: count − 1 −
// min(index, count − 1), so index 0 is the newest; none without matches. An
// index past the list falls on the oldest match.
std::optional<std::size_t> currentMatch(std::size_t count, int index);

// "k из n" while the untrimmed query is not empty and there are matches,
// "Не найдено" without matches, empty while the query is empty.
QString searchCounter(const std::string& query, std::size_t count, int index);

// Return: the next older match, wrapping to the newest; unchanged without
// matches.
int searchIndexAfterReturn(int index, std::size_t count);
// "Раньше": one older, stopping at the oldest; unchanged without matches.
int searchIndexEarlier(int index, std::size_t count);
// "Позже": one newer, stopping at the newest.
int searchIndexLater(int index);

}  // namespace plimo::conversation
