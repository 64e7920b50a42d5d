/*
 * Turns a map from user to reaction text into ordered chips and chooses the colours of each chip.
 * Counting and the viewer's lookup cut the text through the same helper, so the viewer's value
 * equals the emoji of the chip it belongs to. The drawing place is picked first and then passed to
 * the colour choice; `below` is not picked here and has to come from the caller. Nothing is stored
 * between calls.
 */
#include "PlimoMac/Services/Bubbles/Reactions.h"

#include "PlimoMac/Shell/Theme.h"
#include "PlimoModels/UnicodeText.h"

#include <algorithm>

namespace plimo::bubbles {

namespace {

// A reaction is one emoji; anything longer a peer sends is cut to its first
// character before it is counted or drawn.
std::string reactionGlyph(const std::string& text) {
  if (text.empty()) return text;
  const auto clusters = graphemes(text);
  return clusters.empty() ? text : clusters.front();
}

QColor chipAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

}  // namespace

std::vector<ReactionCount> reactionCounts(const std::map<std::string, std::string>& reactionByUser) {
  std::map<std::string, int> byEmoji;
  for (const auto& [user, emoji] : reactionByUser) {
    const std::string shown = reactionGlyph(emoji);
    // A user whose reaction text is empty adds to no chip.
    if (!shown.empty()) ++byEmoji[shown];
  }
  std::vector<std::pair<std::string, ReactionCount>> keyed;
  keyed.reserve(byEmoji.size());
  // The byte order of NFC texts is their code point order.
  for (auto& [emoji, count] : byEmoji) keyed.push_back({nfc(emoji), ReactionCount{emoji, count}});
  // With reactions 👍, 🔥, 👍 and ❤️ the result is 👍 2, ❤️ 1, 🔥 1. The canonical form serves as the
  // sort key only; the chip keeps the text as it was sent. Should count and key both be equal, the
  // stable sort keeps the map's byte order, so the same input gives the same row.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.count != b.second.count) return a.second.count > b.second.count;
    return a.first < b.first;
  });
  std::vector<ReactionCount> out;
  out.reserve(keyed.size());
  for (auto& [key, count] : keyed) out.push_back(std::move(count));
  return out;
}

std::optional<std::string> viewerReaction(const std::map<std::string, std::string>& reactionByUser,
                                          const std::optional<std::string>& viewerID) {
  if (!viewerID) return std::nullopt;
  const auto found = reactionByUser.find(*viewerID);
  if (found == reactionByUser.end()) return std::nullopt;
  return reactionGlyph(found->second);
}

ChipStyle chipStyle(bool overMedia, bool isMine) {
  if (overMedia) return ChipStyle::overMedia;
  return isMine ? ChipStyle::inMineBubble : ChipStyle::inBubble;
}

// `mine` describes the chip and not the bubble, which is why the inMineBubble style still has two
// fills. Over a picture the border stays transparent, and an own chip stands out by its accent
// fill instead.
ChipColors chipColors(ChipStyle style, bool mine, bool dark) {
  using R = Theme::Role;
  const QColor accent = Theme::color(R::accent, dark);
  const QColor ring = mine && style != ChipStyle::overMedia ? chipAlpha(accent, 0.6) : QColor(Qt::transparent);
  const QColor count = style == ChipStyle::overMedia ? QColor(Qt::white)
                       : mine                       ? Theme::color(R::accentText, dark)
                                                    : Theme::color(R::textSecondary, dark);
  QColor fill;
  switch (style) {
    case ChipStyle::below:
    case ChipStyle::inBubble:
      fill = mine ? Theme::color(R::accentSoft, dark) : Theme::color(R::field, dark);
      break;
    case ChipStyle::inMineBubble:
      fill = mine ? chipAlpha(accent, 0.28) : chipAlpha(Theme::color(R::bubbleMineMeta, dark), 0.14);
      break;
    case ChipStyle::overMedia:
      fill = mine ? chipAlpha(accent, 0.6) : QColor(0, 0, 0, 128);
      break;
  }
  return {fill, ring, count};
}

// The names must match the ContentKind raw values letter for letter: a renamed kind would compile
// and lose its row. The sticker and bigEmoji kinds match by name even when `standalone` is false.
bool showsReactionsRow(std::string_view contentKind, bool standalone) {
  return standalone || contentKind == "invite" || contentKind == "trackCard" || contentKind == "playlistCard" ||
         contentKind == "videoCircle" || contentKind == "playlistMessage" || contentKind == "sticker" ||
         contentKind == "bigEmoji";
}

}  // namespace plimo::bubbles
