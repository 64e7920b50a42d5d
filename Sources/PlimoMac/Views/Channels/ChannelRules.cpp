/*
 * Decides what the channel screens show and allow, apart from the views: texts and counts, rights,
 * the layout of media, menus, and how sending and pasting behave. The functions keep no state;
 * they take posts, comments, drafts or key presses and return labels, enums or small structures
 * for a view to act on. Several pairs must agree, such as the comment limit and its counter, which
 * share graphemeCount().
 */
#include "PlimoMac/Views/Channels/ChannelRules.h"

#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Stickers.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdio>

namespace plimo::channelview {

namespace {

QString ruleText(const std::string& text) { return QString::fromStdString(text); }

// printf rounding under the C locale's decimal point, then the Russian comma;
// QString::number rounds halves differently.
QString channelFixedComma(double value, int decimals, const char* suffix) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  QString text = QString::fromLatin1(buffer);
  // A locale set by the application may already have written a comma.
  text.replace(QLatin1Char('.'), QLatin1Char(','));
  return text + QString::fromUtf8(suffix);
}

bool postHasText(const std::optional<std::string>& body) { return body && !body->empty(); }

}  // namespace

QString subscribersText(std::int64_t n) {
  return QString::number(n) + QLatin1Char(' ') +
         Format::plural(n, QStringLiteral("подписчик"), QStringLiteral("подписчика"), QStringLiteral("подписчиков"));
}

QString commentCountLabel(std::int64_t n) {
  return QString::number(n) + QLatin1Char(' ') +
         Format::plural(n, QStringLiteral("комментарий"), QStringLiteral("комментария"),
                        QStringLiteral("комментариев"));
}

QString commentsTitle(std::int64_t total) {
  return total == 0 ? QStringLiteral("Комментарии") : commentCountLabel(total);
}

QString viewCountText(std::int64_t n) {
  // The larger unit is tried first: 2500000 gives "2,5M", 1234 gives "1,2K", and 999 stays as it
  // is.
  if (n >= 1'000'000) return channelFixedComma(static_cast<double>(n) / 1'000'000.0, 1, "M");
  if (n >= 1'000) return channelFixedComma(static_cast<double>(n) / 1'000.0, 1, "K");
  return QString::number(n);
}

QString fileDetailText(std::optional<std::int64_t> byteSize, std::optional<std::int64_t> durationMs) {
  // A known duration wins over the size. Otherwise 1572864 bytes give "1,5 МБ", 20480 give "20
  // КБ", and a missing or negative size gives "0 Б".
  if (durationMs) return Format::duration(*durationMs);
  const double bytes = static_cast<double>(byteSize.value_or(0));
  if (bytes / 1048576.0 >= 1) return channelFixedComma(bytes / 1048576.0, 1, " МБ");
  // A file under a kilobyte is counted in bytes: "0 КБ" would say it is empty.
  if (bytes < 1024) return QString::number(static_cast<std::int64_t>(std::max(bytes, 0.0))) + QStringLiteral(" Б");
  return channelFixedComma(bytes / 1024.0, 0, " КБ");
}

// Without details no right is granted here, and right names not listed below are passed over.
// Being the owner comes from the role and does not switch on the other rights.
Rights rightsOf(const std::optional<ChannelDetailsDTO>& details) {
  Rights rights;
  if (!details) return rights;
  for (const std::string& right : details->my_rights.value_or(std::vector<std::string>{})) {
    if (right == "post_messages") rights.post = true;
    if (right == "edit_messages") rights.edit = true;
    if (right == "delete_messages") rights.remove = true;
    if (right == "moderate_comments") rights.moderate = true;
  }
  rights.owner = details->role && *details->role == "owner";
  return rights;
}

std::vector<std::string> reactionSet(const std::optional<ChannelDetailsDTO>& details) {
  // A set that is present but empty is returned as it is, so the default emojis serve only when
  // the details or the set are missing.
  if (details && details->reaction_emojis) return *details->reaction_emojis;
  return {"\U0001F44D", "\U0001F525", "\u2764\uFE0F", "\U0001F44F", "\U0001F601"};
}

PostParts splitMedia(const ChannelPostDTO& post) {
  PostParts parts;
  for (const ChannelMediaDTO& item : post.media.value_or(std::vector<ChannelMediaDTO>{})) {
    if (ChannelsState::isVisual(item)) parts.visual.push_back(item);
    else if (!item.kind || *item.kind != "poll") parts.others.push_back(item);
    if (auto poll = item.poll()) parts.polls.push_back(std::move(*poll));
  }
  return parts;
}

double tileRatio(std::optional<std::int64_t> width, std::optional<std::int64_t> height) {
  if (!width || !height || *width < 1 || *height < 1) return 4.0 / 3.0;
  // Keeps very tall or wide pictures within bounds: 1080 by 1920 is 0.5625 and becomes 0.62, while
  // 4000 by 1000 is 4 and becomes 1.9.
  return std::clamp(static_cast<double>(*width) / static_cast<double>(*height), 0.62, 1.9);
}

Mosaic mosaicOf(const std::vector<ChannelMediaDTO>& visual) {
  Mosaic mosaic;
  const int count = static_cast<int>(visual.size());
  // At most four tiles are shown and the rest are counted: seven items give 4 shown and 3 hidden.
  // Only a single picture sets the ratio from its own size.
  mosaic.shown = std::min(count, 4);
  mosaic.hidden = count - mosaic.shown;
  if (count == 1) mosaic.ratio = tileRatio(visual.front().width, visual.front().height);
  return mosaic;
}

CommentsSection commentsSection(const ChannelPostDTO& post, bool channelComments) {
  // A missing flag counts as enabled, and a post that already has comments keeps its row even
  // after commenting is switched off, so they stay reachable.
  if (post.comments_enabled.value_or(true) || post.comment_count.value_or(0) >= 1) return CommentsSection::row;
  return channelComments ? CommentsSection::off : CommentsSection::none;
}

QString commentsRowLabel(const ChannelPostDTO& post) {
  const std::int64_t count = post.comment_count.value_or(0);
  return count != 0 ? commentCountLabel(count) : QStringLiteral("Прокомментировать");
}

// The order here is the order of the menu. Reactions come first and share the id "react", so the
// text tells which emoji was picked; copying the link is offered for any post.
std::vector<MenuItem> postMenu(const ChannelPostDTO& post, const PostMenuInput& input) {
  std::vector<MenuItem> items;
  if (input.isMember)
    for (const std::string& emoji : input.reactions) items.push_back({"react", ruleText(emoji)});
  if (postHasText(post.body)) items.push_back({"copyText", QStringLiteral("Копировать текст")});
  items.push_back({"copyLink", QStringLiteral("Копировать ссылку")});
  // A post with media and no text offers no editing, whatever the rights.
  if (input.canEdit && postHasText(post.body)) items.push_back({"edit", QStringLiteral("Изменить")});
  if (input.canSwitchComments)
    items.push_back({"switchComments", post.comments_enabled.value_or(true) ? QStringLiteral("Выключить комментарии")
                                                                            : QStringLiteral("Включить комментарии")});
  if (input.canDelete) items.push_back({"delete", QStringLiteral("Удалить у всех"), true, true});
  return items;
}

std::string postLink(const ChannelPostDTO& post) {
  return "plimo://channel/" + post.channel_id + "/post/" + post.post_id;
}

CommentState commentState(const ChannelCommentDTO& comment, const std::optional<std::string>& error) {
  // The error is looked at first, because a local comment that failed would otherwise still be
  // shown as sending.
  if (error) return CommentState::failed;
  if (comment.isLocal()) return CommentState::sending;
  if (comment.deleted.value_or(false)) return CommentState::deleted;
  return CommentState::published;
}

std::optional<QString> badgeText(const std::optional<std::string>& badge) {
  if (!badge) return std::nullopt;
  if (*badge == "owner") return QStringLiteral("владелец");
  if (*badge == "admin") return QStringLiteral("админ");
  // A badge other than these two is shown as it came.
  return ruleText(*badge);
}

QString quoteText(const std::optional<std::string>& body) {
  // A missing body stands for a deleted comment; an empty one goes on and is quoted as empty text.
  if (!body) return QStringLiteral("Комментарий удалён");
  if (StickerMessage::isPreview(*body)) return ruleText(std::string(StickerMessage::preview));
  return ruleText(PackEmoji::plain(*body));
}

std::vector<MenuItem> commentMenu(const ChannelCommentDTO& comment, const std::optional<std::string>& error,
                                  bool canReply, bool canDelete) {
  std::vector<MenuItem> items;
  if (comment.deleted.value_or(false)) return items;
  // A local comment can be retried after an error or discarded; reply, copy and the deletion of a
  // published comment are not offered for it.
  if (comment.isLocal()) {
    if (error) items.push_back({"retry", QStringLiteral("Повторить")});
    items.push_back({"discard", QStringLiteral("Удалить"), true});
    return items;
  }
  if (canReply) items.push_back({"reply", QStringLiteral("Ответить")});
  items.push_back({"copy", QStringLiteral("Скопировать")});
  if (canDelete) items.push_back({"delete", QStringLiteral("Удалить"), true, true});
  return items;
}

PreviewLines previewLines(const ChannelPostDTO& post) {
  const QStringList lines = ruleText(post.body.value_or("")).trimmed().split(QLatin1Char('\n'));
  PreviewLines preview;
  // Splitting gives at least one line even for an empty body, so front() is valid. "Hi", an empty
  // line and "ab" give the title "Hi" and, after trimming, the subtitle "ab".
  preview.title = lines.front();
  if (preview.title.isEmpty()) preview.title = ruleText(ChannelsState::channelPreview(post));
  // Only spaces are trimmed from the joined rest, as it is shown on one line.
  QString rest = lines.mid(1).join(QLatin1Char(' '));
  while (rest.startsWith(QLatin1Char(' '))) rest.remove(0, 1);
  while (rest.endsWith(QLatin1Char(' '))) rest.chop(1);
  preview.subtitle = rest;
  return preview;
}

int graphemeCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  // Counts characters as a reader sees them, so an emoji built from several code points is one.
  // The finder starts at 0 and passes one character per step; empty text gives 0.
  int count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

bool canSendComment(const QString& draft) {
  // A draft of exactly the limit may still be sent, and commentCounter() stays empty for it.
  return !draft.trimmed().isEmpty() && graphemeCount(draft) <= kCommentLimit;
}

QString commentCounter(const QString& draft) {
  const int count = graphemeCount(draft);
  if (count <= kCommentLimit) return {};
  return QString::number(count) + QStringLiteral(" / ") + QString::number(kCommentLimit);
}

namespace {

// Trims only spaces and tabs, as the send button judges the draft.
bool blankOfSpacesAndTabs(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

}  // namespace

bool composerButtonEnabled(const QString& draft, int fileCount) {
  return !blankOfSpacesAndTabs(draft) || fileCount > 0;
}

ComposerSend composerSend(const QString& draft, int fileCount, bool editing) {
  // Checked before the emptiness test, so while editing even an empty draft leads to saveEdit.
  if (editing) return ComposerSend::saveEdit;
  if (draft.trimmed().isEmpty() && fileCount == 0) return ComposerSend::nothing;
  return ComposerSend::publish;
}

// With room for 3 and 5 offered, 3 fit; with 2 offered, 2 fit. A count already past the limit
// gives 0 rather than a negative number. The offered count must not be negative, as clamp needs
// its bounds in order.
int filesThatFit(int staged, int offered) { return std::clamp(kAttachmentLimit - staged, 0, offered); }

bool isPasteKey(const PasteKey& key) {
  // Qt reports the layout's own letter as the key; the key's position tells
  // where the platform gives it, and the Russian letter in V's place where
  // it does not (offscreen, synthetic events).
  constexpr int kCyrillicEm = 0x041C;
  constexpr int kCyrillicSmallEm = 0x043C;
  return key.key == Qt::Key_V || key.key == kCyrillicEm || key.key == kCyrillicSmallEm ||
         key.nativeScanCode == kScanCodeV;
}

PasteAction pasteAction(const PasteKey& key, const PasteContext& context, ClipboardKind clipboard, int staged) {
  // Here pass means the key is left to whoever else handles it, so the tests that do not concern a
  // paste into the post composer come before the clipboard is considered.
  if (!key.controlOnly || !isPasteKey(key)) return PasteAction::pass;
  if (context.editing || context.commentsOpen || !context.mayPost) return PasteAction::pass;
  if (!context.windowActive || context.popupOpen) return PasteAction::pass;
  switch (clipboard) {
    case ClipboardKind::files:
      // At the limit the key is still taken, so nothing else acts on the paste, but no file is
      // added.
      return staged >= kAttachmentLimit ? PasteAction::consume : PasteAction::stageFiles;
    case ClipboardKind::text:
    case ClipboardKind::nothing:
      // Text is left to the focused field's own paste.
      return PasteAction::pass;
    case ClipboardKind::image:
      // Written even at the limit, where it is not added.
      return PasteAction::stageImage;
  }
  return PasteAction::pass;
}

}  // namespace plimo::channelview
