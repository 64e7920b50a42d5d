#pragma once

// The actions a message row offers, in the hover toolbar's "more" menu and in
// the context menu alike: three sections (the message actions; the report;
// the deletions), each entry with its title, symbol, Ctrl key and whether it
// deletes something. Which entries a message gets depends on its kind, its
// media, whether it is the user's own and whether the server has confirmed
// it; in an album the entries act on the picture under the pointer.

#include "PlimoModels/ChatModels.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class AppState;

namespace bubbles {

enum class MenuAction { reply, copy, copyImage, edit, forward, save, report, deleteForEveryone, deleteForMe };

struct MessageMenuItem {
  std::string title;
  std::string icon;      // symbol name
  std::string shortcut;  // the key used with Ctrl; empty for none
  bool destructive = false;
  MenuAction action = MenuAction::deleteForMe;
};

using MenuSections = std::array<std::vector<MessageMenuItem>, 3>;

struct MenuSubject {
  ChatMessage message;                 // the row's message (an album's head)
  std::optional<ChatMessage> focus{};  // the album picture under the pointer
  bool hasSelectedThread = false;      // a report needs the open chat
};

// The target the entries act on: the album focus when set, else the message.
const ChatMessage& menuTarget(const MenuSubject& subject);

MenuSections menuSections(const MenuSubject& subject);

// How the sections are laid out: the context menu opens with the reaction
// row (when offered) and never starts with, or doubles, a separator; the
// toolbar's menu puts a divider before every non-empty section after the
// first, even when nothing stands above it.
enum class MenuForm { context, pullDown };

struct MenuLine {
  enum class Kind { reactions, separator, item } kind = Kind::item;
  int section = -1;
  int entry = -1;
  friend bool operator==(const MenuLine&, const MenuLine&) = default;
};

std::vector<MenuLine> menuLayout(const MenuSections& sections, MenuForm form, bool reactionRow);

// Runs an entry on the application state with the target and the open chat
// captured when the menu was built (a report is made in that chat, not in
// whichever is open by the time the entry is chosen). `isGroup` names the
// report after the sender rather than the chat.
void perform(AppState& state, MenuAction action, const ChatMessage& rowMessage, const ChatMessage& target,
             const std::optional<ChatThread>& openChat, bool isGroup);

}  // namespace bubbles
}  // namespace plimo
