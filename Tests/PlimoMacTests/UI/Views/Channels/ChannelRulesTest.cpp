// The channel screens' rules that do not need a view: count words, sizes,
// rights, the mosaic, the comments section, menus, comment states, the
// comment and post composers' send rules, and the paste key.

#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Channels/ChannelRules.h"

#include <gtest/gtest.h>

namespace plimo::channel_rules_test {

using namespace channelview;

namespace {

// Builds a post with ids, a time and, if given, a body, leaving the other fields as the DTO has
// them, so that a test sets just what its rule looks at. The capital letters in News and P-1
// matter: the check on postLink expects them back unchanged.
ChannelPostDTO post(std::optional<std::string> body = std::nullopt) {
  ChannelPostDTO p;
  p.post_id = "P-1";
  p.channel_id = "News";
  p.created_at = "2026-09-27T12:00:00Z";
  p.body = std::move(body);
  return p;
}

// An attachment with the same id for each call, since the rules under test go by kind and size.
// Width and height stay unset unless given, which is the case where tileRatio uses its fallback.
ChannelMediaDTO item(std::string kind, std::optional<std::int64_t> width = std::nullopt,
                     std::optional<std::int64_t> height = std::nullopt) {
  ChannelMediaDTO m;
  m.kind = std::move(kind);
  m.id = "blob";
  m.width = width;
  m.height = height;
  return m;
}

// The id carries meaning here: with the prefix "local-" a comment counts as sending or failed,
// with an id such as "c1" as published or deleted.
ChannelCommentDTO comment(std::string id, std::optional<bool> deleted = std::nullopt) {
  ChannelCommentDTO c;
  c.comment_id = std::move(id);
  c.post_id = "p1";
  c.created_at = "2026-09-27T12:00:00Z";
  c.deleted = deleted;
  return c;
}

// Reduces a menu to its actions in order, so that one comparison covers both content and sequence.
// Reactions share the action "react", so their title is added to tell them apart, as in "react:👍".
std::vector<std::string> actions(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.action == "react" ? "react:" + i.title.toStdString() : i.action);
  return out;
}

}  // namespace

TEST(ChannelRules, CountWordsFollowTheRussianRule) {
  struct Case {
    std::int64_t n;
    const char* subscribers;
    const char* comments;
  };
  // The last digit picks the form: 1 takes the singular, 2 to 4 the second form, the others the
  // third. Numbers ending in 11 to 14 take the third form regardless. So 21 and 101 are singular,
  // 104 takes the second form, and 111 the third although it ends in 1.
  const Case cases[] = {
      {0, "0 подписчиков", "0 комментариев"},       {1, "1 подписчик", "1 комментарий"},
      {2, "2 подписчика", "2 комментария"},         {5, "5 подписчиков", "5 комментариев"},
      {11, "11 подписчиков", "11 комментариев"},    {12, "12 подписчиков", "12 комментариев"},
      {14, "14 подписчиков", "14 комментариев"},    {21, "21 подписчик", "21 комментарий"},
      {22, "22 подписчика", "22 комментария"},      {101, "101 подписчик", "101 комментарий"},
      {104, "104 подписчика", "104 комментария"},   {111, "111 подписчиков", "111 комментариев"},
      {1000, "1000 подписчиков", "1000 комментариев"}, {1284, "1284 подписчика", "1284 комментария"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(subscribersText(c.n).toStdString(), c.subscribers);
    EXPECT_EQ(commentCountLabel(c.n).toStdString(), c.comments);
  }
  // The title drops the number at zero; above zero it reads like the count label.
  EXPECT_EQ(commentsTitle(0).toStdString(), "Комментарии");
  EXPECT_EQ(commentsTitle(21).toStdString(), "21 комментарий");
}

TEST(ChannelRules, SizesAndViewCountsUseBinaryUnitsAndADecimalComma) {
  struct Size {
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> duration;
    const char* want;
  };
  // Units change at powers of 1024. 1048576 bytes are exactly one megabyte; one byte less is still
  // shown in kilobytes, and 1023.999 rounds to 1024. 2560 bytes are exactly 2.5 KB and come out as
  // 2, so a half does not round up there. 2400000 / 1048576 is about 2.29, hence "2,3". A duration
  // takes the place of the size: 61000 milliseconds read 1:01.
  const Size sizes[] = {
      {1048576, {}, "1,0 МБ"},  {1048575, {}, "1024 КБ"}, {400, {}, "400 Б"},   {{}, {}, "0 Б"},
      {1023, {}, "1023 Б"},     {1024, {}, "1 КБ"},
      {2560, {}, "2 КБ"},       {2'400'000, {}, "2,3 МБ"}, {5000, 61'000, "1:01"},
  };
  for (const auto& s : sizes) EXPECT_EQ(fileDetailText(s.bytes, s.duration).toStdString(), s.want);
  // Views, unlike file sizes, are counted in thousands: the K starts at 1000, and 1500000 gives
  // 1,5M, where division by 1048576 would give 1,4.
  const std::pair<std::int64_t, const char*> views[] = {
      {999, "999"}, {1000, "1,0K"}, {1203, "1,2K"}, {1'500'000, "1,5M"}, {0, "0"}};
  for (const auto& [n, want] : views) EXPECT_EQ(viewCountText(n).toStdString(), want) << n;
}

TEST(ChannelRules, RightsAndReactionsComeFromTheDetails) {
  // Without details there is no right to post.
  EXPECT_FALSE(rightsOf(std::nullopt).post);
  ChannelDetailsDTO details;
  details.role = "owner";
  details.my_rights = std::vector<std::string>{"post_messages", "moderate_comments"};
  const Rights r = rightsOf(details);
  // Owner comes from the role, the others from the list of rights. Switching comments is allowed
  // here although the edit right is absent.
  EXPECT_TRUE(r.post && r.owner && r.moderate && r.canSwitchComments() && r.canModerateComments());
  EXPECT_FALSE(r.edit || r.remove);
  details.my_rights = std::vector<std::string>{"delete_messages"};
  details.role = "Owner";
  // The right to delete messages is enough to moderate comments, even though "moderate_comments"
  // is no longer in the list and the role does not count as owner.
  EXPECT_TRUE(rightsOf(details).canModerateComments());
  EXPECT_FALSE(rightsOf(details).canSwitchComments());
  EXPECT_FALSE(rightsOf(details).owner);  // the role is compared exactly

  // Without details the five default reactions apply, in this order. The heart includes its
  // variation selector U+FE0F, because strings are compared byte by byte and the bare heart would
  // be a different reaction.
  EXPECT_EQ(reactionSet(std::nullopt),
            (std::vector<std::string>{"\U0001F44D", "\U0001F525", "\u2764\uFE0F", "\U0001F44F", "\U0001F601"}));
  details.reaction_emojis = std::vector<std::string>{};
  EXPECT_TRUE(reactionSet(details).empty());  // the channel's own list, even empty
  details.reaction_emojis = std::vector<std::string>{"🎉"};
  EXPECT_EQ(reactionSet(details), std::vector<std::string>{"🎉"});
}

TEST(ChannelRules, AttachmentsSplitAndTile) {
  ChannelPostDTO p = post();
  ChannelMediaDTO pollWithoutID = item("poll");
  ChannelMediaDTO poll = item("poll");
  poll.poll_id = "poll-1";
  ChannelMediaDTO noKind;
  noKind.id = "x";
  // Six items go in and five come out: two visual, two others and one poll. The poll without an id
  // is dropped and does not fall into the others.
  p.media = std::vector<ChannelMediaDTO>{item("image"), item("file"), pollWithoutID, poll, noKind, item("video")};
  const PostParts parts = splitMedia(p);
  EXPECT_EQ(parts.visual.size(), 2u);
  EXPECT_EQ(parts.others.size(), 2u);  // the file and the item without a kind; no poll item
  ASSERT_EQ(parts.polls.size(), 1u);
  EXPECT_EQ(parts.polls[0].pollID, "poll-1");

  struct Case {
    int count;
    int shown;
    int hidden;
  };
  // At most four tiles are shown and the rest are counted: seven pictures give 4 shown and 3
  // hidden. Five is the first count that hides one.
  for (const Case c : {Case{1, 1, 0}, Case{3, 3, 0}, Case{4, 4, 0}, Case{5, 4, 1}, Case{7, 4, 3}}) {
    const Mosaic m = mosaicOf(std::vector<ChannelMediaDTO>(static_cast<std::size_t>(c.count), item("image")));
    EXPECT_EQ(m.shown, c.shown) << c.count;
    EXPECT_EQ(m.hidden, c.hidden) << c.count;
  }
  // Width over height, kept between 0.62 and 1.9: 1000 / 3000 is 0.33 and is raised, 4000 / 1000
  // is 4 and is lowered. A missing or zero side gives 4:3, so no ratio is taken from it.
  EXPECT_DOUBLE_EQ(tileRatio(1000, 3000), 0.62);
  EXPECT_DOUBLE_EQ(tileRatio(4000, 1000), 1.9);
  EXPECT_DOUBLE_EQ(tileRatio(std::nullopt, 1000), 4.0 / 3.0);
  EXPECT_DOUBLE_EQ(tileRatio(0, 1000), 4.0 / 3.0);
  // A single item passes its own ratio on to the mosaic; 1920 / 1080 is about 1.78 and lies within
  // the limits.
  EXPECT_DOUBLE_EQ(mosaicOf({item("video", 1920, 1080)}).ratio, 1920.0 / 1080.0);
}

TEST(ChannelRules, CommentsSectionAndItsLabel) {
  struct Case {
    std::optional<bool> enabled;
    std::optional<std::int64_t> count;
    bool channelComments;
    CommentsSection want;
    const char* label;
  };
  // Comments count as on unless the post says false, so the unset case gets a row. Even when they
  // are off, existing comments keep the row, as with the count of 2. Only with comments off and
  // none written does the channel's own flag decide, between off and none. The label depends on
  // the count alone, which is why it is the same in four cases.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true, CommentsSection::row, "Прокомментировать"},
      {true, 0, false, CommentsSection::row, "Прокомментировать"},
      {false, 2, true, CommentsSection::row, "2 комментария"},
      {false, 0, true, CommentsSection::off, "Прокомментировать"},
      {false, std::nullopt, false, CommentsSection::none, "Прокомментировать"},
  };
  for (const auto& c : cases) {
    ChannelPostDTO p = post();
    p.comments_enabled = c.enabled;
    p.comment_count = c.count;
    EXPECT_EQ(commentsSection(p, c.channelComments), c.want);
    EXPECT_EQ(commentsRowLabel(p).toStdString(), c.label);
  }
}

TEST(ChannelRules, PostMenuOffersWhatTheRightsAllow) {
  const std::vector<std::string> two{"👍", "🔥"};
  struct Case {
    const char* name;
    std::optional<std::string> body;
    std::optional<bool> commentsEnabled;
    PostMenuInput input;
    std::vector<std::string> want;
  };
  // In the braces for PostMenuInput the first flag goes with the reactions and the last with
  // delete. The fourth case has the third and fourth flags set like the editor's, yet loses both
  // copyText and edit, because there is no body to copy or change.
  const Case cases[] = {
      {"a visitor copies only", "Текст", std::nullopt, {false, two, false, false, false}, {"copyText", "copyLink"}},
      {"a member reacts",
       "Текст",
       std::nullopt,
       {true, two, false, false, false},
       {"react:👍", "react:🔥", "copyText", "copyLink"}},
      {"an editor edits and switches comments off",
       "Текст",
       std::nullopt,
       {true, {}, true, true, true},
       {"copyText", "copyLink", "edit", "switchComments", "delete"}},
      {"a post without text is neither copied nor edited",
       std::nullopt,
       false,
       {false, {}, true, true, false},
       {"copyLink", "switchComments"}},
  };
  for (const auto& c : cases) {
    ChannelPostDTO p = post(c.body);
    p.comments_enabled = c.commentsEnabled;
    const auto items = postMenu(p, c.input);
    EXPECT_EQ(actions(items), c.want) << c.name;
    for (const auto& i : items) {
      if (i.action == "switchComments") {
        // Comparing the optional with false is deliberate: an unset value is not equal to false,
        // so it reads as "comments are on" and the entry offers to switch them off.
        EXPECT_EQ(i.title.toStdString(), c.commentsEnabled == false ? "Включить комментарии" : "Выключить комментарии");
      }
      if (i.action == "delete") {
        EXPECT_TRUE(i.destructive && i.dividerBefore);
      }
    }
  }
  // The link keeps the ids as the post holds them.
  EXPECT_EQ(postLink(post()), "plimo://channel/News/post/P-1");
}

TEST(ChannelRules, CommentStatesBadgesQuotesAndMenus) {
  const std::optional<std::string> failure = std::string("нет сети");
  // For a local comment the error decides between failed and sending. For the others the deleted
  // flag does.
  EXPECT_EQ(commentState(comment("local-1"), failure), CommentState::failed);
  EXPECT_EQ(commentState(comment("local-1"), std::nullopt), CommentState::sending);
  EXPECT_EQ(commentState(comment("c1", true), std::nullopt), CommentState::deleted);
  EXPECT_EQ(commentState(comment("c1", false), std::nullopt), CommentState::published);

  // Known roles are translated by exact spelling; other text, "Owner" with a capital included, is
  // passed through as it came.
  EXPECT_FALSE(badgeText(std::nullopt));
  EXPECT_EQ(badgeText("owner")->toStdString(), "владелец");
  EXPECT_EQ(badgeText("admin")->toStdString(), "админ");
  EXPECT_EQ(badgeText("Owner")->toStdString(), "Owner");
  // A peer's badge stays text: markup is not interpreted anywhere down the line.
  EXPECT_EQ(badgeText("<b>x</b>")->toStdString(), "<b>x</b>");

  // A quote whose text is missing is shown as a deleted comment.
  EXPECT_EQ(quoteText(std::nullopt).toStdString(), "Комментарий удалён");
  EXPECT_EQ(quoteText("Обычный").toStdString(), "Обычный");

  struct Case {
    const char* name;
    ChannelCommentDTO c;
    std::optional<std::string> error;
    bool canReply;
    bool canDelete;
    std::vector<std::string> want;
  };
  // The state is looked at before the rights: the first three cases have both rights set, yet
  // offer neither reply nor delete. For a published comment each right adds its own entry, and
  // copying needs none.
  const Case cases[] = {
      {"failed", comment("local-1"), failure, true, true, {"retry", "discard"}},
      {"sending", comment("local-1"), std::nullopt, true, true, {"discard"}},
      {"deleted", comment("c1", true), std::nullopt, true, true, {}},
      {"published, all rights", comment("c1"), std::nullopt, true, true, {"reply", "copy", "delete"}},
      {"published, no rights", comment("c1"), std::nullopt, false, false, {"copy"}},
  };
  for (const auto& c : cases) EXPECT_EQ(actions(commentMenu(c.c, c.error, c.canReply, c.canDelete)), c.want) << c.name;
}

TEST(ChannelRules, PreviewLinesOfTheCommentedPost) {
  // The first line becomes the title and the rest is joined into one line. The two spaces before
  // "третья" are expected: one is the blank at the end of the second line, the other comes from
  // the join, as only the outer ends are trimmed. The empty line adds nothing.
  const PreviewLines lines = previewLines(post("  Заголовок\n\nвторая строка \nтретья  "));
  EXPECT_EQ(lines.title.toStdString(), "Заголовок");
  EXPECT_EQ(lines.subtitle.toStdString(), "вторая строка  третья");
  ChannelPostDTO blank = post("   ");
  blank.media = std::vector<ChannelMediaDTO>{item("image")};
  // With a blank body the title is the same text as ChannelsState::channelPreview gives, so the
  // two places agree on how a post without text is named.
  EXPECT_EQ(previewLines(blank).title.toStdString(), ChannelsState::channelPreview(blank));
  EXPECT_TRUE(previewLines(blank).subtitle.isEmpty());
}

TEST(ChannelRules, CommentLimitCountsWhatTheUserSees) {
  // A family emoji is one character of seven code points (eleven UTF-16 units).
  const QString family = QString::fromUtf8("👨‍👩‍👧‍👦");
  // Everything below rests on this count of 1. 2000 families are 22000 UTF-16 units and still fit,
  // so a limit on QString::size() would turn them down.
  ASSERT_EQ(graphemeCount(family), 1);
  EXPECT_TRUE(canSendComment(family.repeated(2000)));
  EXPECT_TRUE(commentCounter(family.repeated(2000)).isEmpty());
  EXPECT_FALSE(canSendComment(family.repeated(2001)));
  // The counter stays empty up to the limit and appears with the first character too many.
  EXPECT_EQ(commentCounter(family.repeated(2001)).toStdString(), "2001 / 2000");
  // Blanks alone are no comment, while blanks around a word do no harm.
  EXPECT_FALSE(canSendComment(" \n\t "));
  EXPECT_TRUE(canSendComment("  слово  "));
}

TEST(ChannelRules, PostComposerSendRules) {
  struct Case {
    const char* name;
    QString draft;
    int files;
    bool editing;
    bool button;
    ComposerSend send;
  };
  // The button and the send action follow separate rules, so each case states both. Line breaks
  // enable the button but send nothing; an emptied edit disables the button but is still saved.
  // While editing the action is saveEdit, even with files staged, and those files count only
  // towards the button.
  const Case cases[] = {
      {"spaces only", "   ", 0, false, false, ComposerSend::nothing},
      {"line breaks only: the button trims spaces and tabs only", "\n\n", 0, false, true, ComposerSend::nothing},
      {"text", "Привет", 0, false, true, ComposerSend::publish},
      {"files without text", "", 2, false, true, ComposerSend::publish},
      {"an emptied edit still saves on Return", "", 0, true, false, ComposerSend::saveEdit},
      {"files staged before an edit keep the button on", "", 1, true, true, ComposerSend::saveEdit},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(composerButtonEnabled(c.draft, c.files), c.button) << c.name;
    EXPECT_EQ(composerSend(c.draft, c.files, c.editing), c.send) << c.name;
  }
  // Takes the number already staged and the number offered; ten is the limit. With 3 staged, 7 of
  // 12 fit. With 12 staged the result is 0 and not a negative number.
  EXPECT_EQ(filesThatFit(3, 12), 7);
  EXPECT_EQ(filesThatFit(10, 1), 0);
  EXPECT_EQ(filesThatFit(12, 1), 0);
  EXPECT_EQ(filesThatFit(0, 4), 4);
}

TEST(ChannelRules, PasteKeyIsFoundByPositionWithExactlyControl) {
  // The flags in order: editing, comments open, the right to post, window active, popup open. The
  // last five cases each flip one of them, and one is enough to pass the key on.
  const PasteContext ready{false, false, true, true, false};
  // A scan code of 0 leaves only the key itself to go by, so this case and the next are recognised
  // by the letter.
  const PasteKey ctrlV{Qt::Key_V, 0, true};
  // A Russian layout: Qt reports the Cyrillic letter; the key's place is V's.
  const PasteKey russian{0x043C /* м */, 0, true};
  // This key code is neither V nor the Cyrillic letter, so only the scan code can identify the
  // key.
  const PasteKey russianOnX11{0x06CC /* the Cyrillic keysym */, kScanCodeV, true};
  struct Case {
    const char* name;
    PasteKey key;
    PasteContext context;
    ClipboardKind clipboard;
    int staged;
    PasteAction want;
  };
  // pass leaves the key to the text field, consume swallows it without staging anything. At ten
  // staged files a paste of files is consumed, while a picture is still handed on as stageImage.
  // The case with another modifier uses the right key and position, so that only the false flag
  // can be what rejects it.
  const Case cases[] = {
      {"files", ctrlV, ready, ClipboardKind::files, 0, PasteAction::stageFiles},
      {"files on a Russian layout", russian, ready, ClipboardKind::files, 0, PasteAction::stageFiles},
      {"files on a Russian layout under X11", russianOnX11, ready, ClipboardKind::files, 0, PasteAction::stageFiles},
      {"text goes to the field", ctrlV, ready, ClipboardKind::text, 0, PasteAction::pass},
      {"a picture", ctrlV, ready, ClipboardKind::image, 3, PasteAction::stageImage},
      {"a picture at the limit is still written", ctrlV, ready, ClipboardKind::image, 10, PasteAction::stageImage},
      {"files at the limit", ctrlV, ready, ClipboardKind::files, 10, PasteAction::consume},
      {"another modifier too", {Qt::Key_V, kScanCodeV, false}, ready, ClipboardKind::files, 0, PasteAction::pass},
      {"another key", {Qt::Key_C, 54, true}, ready, ClipboardKind::files, 0, PasteAction::pass},
      {"while editing", ctrlV, {true, false, true, true, false}, ClipboardKind::files, 0, PasteAction::pass},
      {"with the comments open", ctrlV, {false, true, true, true, false}, ClipboardKind::image, 0, PasteAction::pass},
      {"without the right", ctrlV, {false, false, false, true, false}, ClipboardKind::files, 0, PasteAction::pass},
      {"inactive window", ctrlV, {false, false, true, false, false}, ClipboardKind::files, 0, PasteAction::pass},
      {"a popup open", ctrlV, {false, false, true, true, true}, ClipboardKind::files, 0, PasteAction::pass},
  };
  for (const auto& c : cases) EXPECT_EQ(pasteAction(c.key, c.context, c.clipboard, c.staged), c.want) << c.name;
}

}  // namespace plimo::channel_rules_test
