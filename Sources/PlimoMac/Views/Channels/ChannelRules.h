#pragma once

// The decisions of the channel screens that do not depend on a view: the
// texts of counts, sizes and badges, who may do what in a channel, how a
// post's attachments split and how its photos are tiled, which comments
// section a post shows, which menu items a post or a comment offers, what a
// comment's state is, whether a comment or post may be sent, and what a
// paste key press does in the post composer. The view objects
// (ChannelScreenLogic, CommentsPaneLogic) and their QML only apply them.

#include "PlimoTransport/ChannelsAPI.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plimo::channelview {

// ---- counts and sizes ----

// "1284 подписчика".
QString subscribersText(std::int64_t n);
// "5 комментариев": the comment count in words.
QString commentCountLabel(std::int64_t n);
// The comments pane's title: "Комментарии" for none, else the count label.
QString commentsTitle(std::int64_t total);
// "999", "1,0K", "1,5M" (printf rounding, decimal comma).
QString viewCountText(std::int64_t n);
// A file row's detail: the duration when there is one, else "2,3 МБ" from
// one mebibyte up, else "%.0f КБ" of kibibytes.
QString fileDetailText(std::optional<std::int64_t> byteSize, std::optional<std::int64_t> durationMs);

// ---- rights ----

struct Rights {
  bool post = false;
  bool edit = false;
  bool remove = false;
  bool moderate = false;
  bool owner = false;

  // The bubbles' switch of a post's comments: moderators and editors.
  bool canSwitchComments() const { return moderate || edit; }
  // Deleting other people's comments in the pane.
  bool canModerateComments() const { return moderate || remove; }
};
// The rights of the user in a channel; none without details.
Rights rightsOf(const std::optional<ChannelDetailsDTO>& details);
// The emoji a post can be reacted with: the channel's own list when it has
// one (even an empty one), else the five built in.
std::vector<std::string> reactionSet(const std::optional<ChannelDetailsDTO>& details);

// ---- a post's attachments ----

struct PostParts {
  std::vector<ChannelMediaDTO> visual;  // photos and videos
  std::vector<ChannelMediaDTO> others;  // file rows
  std::vector<ChatPoll> polls;
};
PostParts splitMedia(const ChannelPostDTO& post);

// The mosaic of a post's photos and videos: how many tiles show, the "+N" on
// the last one, and for a single tile its width over height.
struct Mosaic {
  int shown = 0;
  int hidden = 0;
  double ratio = 1;  // single tile only
};
// The ratio of one item, held to 0.62...1.9; 4:3 without a usable size.
double tileRatio(std::optional<std::int64_t> width, std::optional<std::int64_t> height);
Mosaic mosaicOf(const std::vector<ChannelMediaDTO>& visual);

// ---- a post's comments section ----
enum class CommentsSection { row, off, none };
CommentsSection commentsSection(const ChannelPostDTO& post, bool channelComments);
// The comments row's label: the count in words, or "Прокомментировать".
QString commentsRowLabel(const ChannelPostDTO& post);

// ---- menus ----

// One item of a context menu: what it does, its title, whether it is drawn
// as destructive and whether a divider stands before it. Reaction items
// carry the emoji in `title` and "react" as their action.
struct MenuItem {
  std::string action;
  QString title;
  bool destructive = false;
  bool dividerBefore = false;

  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct PostMenuInput {
  bool isMember = false;
  std::vector<std::string> reactions;
  bool canEdit = false;
  bool canSwitchComments = false;
  bool canDelete = false;
};
// "Реакция" items first (react), then copyText, copyLink, edit,
// switchComments and delete, each only where it applies.
std::vector<MenuItem> postMenu(const ChannelPostDTO& post, const PostMenuInput& input);
// "plimo://channel/<channel id>/post/<post id>", both ids as the post holds them.
std::string postLink(const ChannelPostDTO& post);

// ---- comments ----

enum class CommentState { failed, sending, deleted, published };
CommentState commentState(const ChannelCommentDTO& comment, const std::optional<std::string>& error);
// "владелец", "админ", any other badge as it is, or nothing.
std::optional<QString> badgeText(const std::optional<std::string>& badge);
// The quoted comment's text: "Комментарий удалён" when it is gone, "Стикер"
// for a sticker, else its plain emoji text.
QString quoteText(const std::optional<std::string>& body);
// Retry and delete for a comment still being sent (retry only after a
// failure); reply, copy and delete for a published one; nothing for a
// deleted one.
std::vector<MenuItem> commentMenu(const ChannelCommentDTO& comment, const std::optional<std::string>& error,
                                  bool canReply, bool canDelete);

// The two lines of the commented post above the comments: the body's first
// line (or the post's short description when it is empty), and the other
// lines joined by spaces (empty when there are none).
struct PreviewLines {
  QString title;
  QString subtitle;
};
PreviewLines previewLines(const ChannelPostDTO& post);

// The longest comment, in user-perceived characters.
inline constexpr int kCommentLimit = 2000;
// User-perceived characters (grapheme clusters) of a text.
int graphemeCount(const QString& text);
// A comment can go: not blank, and at most kCommentLimit characters.
bool canSendComment(const QString& draft);
// "2001 / 2000" above the limit; empty otherwise.
QString commentCounter(const QString& draft);

// ---- post composer ----

// The send button: some text other than spaces and tabs, or a file.
bool composerButtonEnabled(const QString& draft, int fileCount);
// What send() does with what is written.
enum class ComposerSend { nothing, saveEdit, publish };
ComposerSend composerSend(const QString& draft, int fileCount, bool editing);
// How many of `offered` files fit beside `staged` ones under the limit of 10.
inline constexpr int kAttachmentLimit = 10;
int filesThatFit(int staged, int offered);

// A key press while a channel screen is shown, as the paste handler sees it.
struct PasteKey {
  // The key as Qt reports it (the layout's own letter: "м" on a Russian
  // layout), and the key's position as the X keyboard code (0 when unknown).
  int key = 0;
  quint32 nativeScanCode = 0;
  // Exactly the Control modifier, nothing else.
  bool controlOnly = false;
};
struct PasteContext {
  bool editing = false;
  bool commentsOpen = false;
  bool mayPost = false;
  bool windowActive = false;
  bool popupOpen = false;
};
enum class ClipboardKind { files, text, image, nothing };
enum class PasteAction {
  pass,         // the key goes on to the focused field
  stageFiles,   // the clipboard's files are staged (as many as fit)
  stageImage,   // the clipboard's image is written, and staged while it fits
  consume,      // no file fits: the key is taken and nothing is written
};
// The X keyboard code of the key in V's place on every layout.
inline constexpr quint32 kScanCodeV = 55;
// Whether the key is the paste key: V by its position, whatever the layout.
bool isPasteKey(const PasteKey& key);
PasteAction pasteAction(const PasteKey& key, const PasteContext& context, ClipboardKind clipboard, int staged);

}  // namespace plimo::channelview
