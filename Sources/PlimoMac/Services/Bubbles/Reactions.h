#pragma once

// The reactions on a message as its row shows them: one chip per distinct
// emoji with how many users chose it, the most chosen first; which chip is
// the viewer's; the six quick reactions the picker and the context menu
// offer; and the colours of a chip by where it is drawn.

#include "PlimoModels/ChatModels.h"

#include <QColor>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo::bubbles {

// ❤️ 👍 😂 😮 😢 🔥, in this order.
inline constexpr std::array<std::string_view, 6> kQuickReactions{"\u2764\uFE0F", "\U0001F44D", "\U0001F602",
                                                                  "\U0001F62E", "\U0001F622", "\U0001F525"};

struct ReactionCount {
  std::string emoji;
  int count = 0;
  friend bool operator==(const ReactionCount&, const ReactionCount&) = default;
};

// One entry per distinct emoji: a higher count first, equal counts in code
// point order of their canonical forms (so U+2764 comes before U+1F525,
// which UTF-16 order would not give). A peer's reaction text is kept to its
// first character, so a long text never makes a huge chip.
std::vector<ReactionCount> reactionCounts(const std::map<std::string, std::string>& reactionByUser);

// The viewer's own reaction, none without a viewer or a reaction.
std::optional<std::string> viewerReaction(const std::map<std::string, std::string>& reactionByUser,
                                          const std::optional<std::string>& viewerID);

// Where a chip is drawn: under the bubble, inside another sender's bubble,
// inside an own bubble, or over a picture.
enum class ChipStyle { below, inBubble, inMineBubble, overMedia };

ChipStyle chipStyle(bool overMedia, bool isMine);

struct ChipColors {
  QColor fill;
  QColor border;  // transparent for none
  QColor count;
};

ChipColors chipColors(ChipStyle style, bool mine, bool dark);

// The row hangs a reactions row under the content only for what draws no
// reactions itself: cards, bubble-less messages and round videos.
// `contentKind` is the raw value of the row's content view.
bool showsReactionsRow(std::string_view contentKind, bool standalone);

}  // namespace plimo::bubbles
