// The comments pane's view logic over the demonstration pane: the list's
// states, the rows' parameters, the reply and Escape order, the send rule,
// the list following only the user's own new comment, and texts from peers
// handed over untouched as plain text.

#include "PlimoMac/Views/Channels/CommentsPaneView.h"
#include "Support/PaneWorld.h"

#include <gtest/gtest.h>

namespace plimo::comments_pane_view_test {

using namespace test;

namespace {

QVariantMap rowWithId(CommentsPaneLogic& pane, const QString& id) {
  for (const QVariantMap& row : pane.comments()->rows())
    if (row.value("id").toString() == id) return row;
  return {};
}

}  // namespace

TEST(CommentsPaneView, RowsStatesAndTheListState) {
  PaneWorld world;
  AppState& state = world.demo(std::string("comments"));
  CommentsPaneLogic pane;
  pane.setState(&state);
  ASSERT_TRUE(pane.open());
  EXPECT_EQ(pane.title().toStdString(), "5 комментариев");
  EXPECT_EQ(pane.listState().toStdString(), "list");
  EXPECT_TRUE(pane.hasPreview());

  const QVariantMap own = rowWithId(pane, "c3");
  EXPECT_TRUE(own.value("mine").toBool());
  EXPECT_EQ(own.value("badge").toString().toStdString(), "владелец");
  EXPECT_TRUE(own.value("quoted").toBool());
  EXPECT_EQ(rowWithId(pane, "c4").value("commentState").toString().toStdString(), "deleted");
  EXPECT_TRUE(pane.commentMenu("c4").isEmpty());
  EXPECT_EQ(rowWithId(pane, "c5").value("badge").toString().toStdString(), "поддержка");

  // The states of an empty list.
  auto p = *state.channels()->commentsPane();
  p.items.clear();
  p.loading = true;
  state.channels()->setCommentsPane(p);
  EXPECT_EQ(pane.listState().toStdString(), "spinner");
  p.loading = false;
  p.loadFailed = true;
  state.channels()->setCommentsPane(p);
  EXPECT_EQ(pane.listState().toStdString(), "failed");
  p.loadFailed = false;
  state.channels()->setCommentsPane(p);
  EXPECT_EQ(pane.listState().toStdString(), "empty");
  p.total = 0;
  state.channels()->setCommentsPane(p);
  EXPECT_EQ(pane.title().toStdString(), "Комментарии");
}

TEST(CommentsPaneView, ReplyEscapeAndSending) {
  PaneWorld world;
  AppState& state = world.demo(std::string("comments"));
  CommentsPaneLogic pane;
  pane.setState(&state);
  pane.runCommentAction("c2", "reply");
  ASSERT_TRUE(pane.replying());
  EXPECT_EQ(pane.replyTitle().toStdString(), "Ответ Артём Гусев");
  EXPECT_EQ(pane.focusToken().toStdString(), "p1|c2");
  pane.setDraft("  \n ");
  EXPECT_FALSE(pane.canSend());
  pane.setDraft(" Да ");
  EXPECT_TRUE(pane.canSend());

  const auto before = state.channels()->commentsPane()->items.size();
  pane.send();
  EXPECT_FALSE(pane.replying());
  EXPECT_TRUE(pane.draft().isEmpty());
  ASSERT_EQ(state.channels()->commentsPane()->items.size(), before + 1);
  const ChannelCommentDTO& sent = state.channels()->commentsPane()->items.back();
  EXPECT_EQ(QString::fromStdString(sent.body.value_or("")).trimmed().toStdString(), "Да");
  EXPECT_EQ(sent.reply_to, "c2");
  EXPECT_TRUE(pane.followsLast());  // the user's own comment: the list follows

  // Escape: the reply first, then the pane.
  pane.runCommentAction("c1", "reply");
  pane.escape();
  EXPECT_FALSE(pane.replying());
  EXPECT_TRUE(state.channels()->commentsPane().has_value());
  pane.escape();
  EXPECT_FALSE(state.channels()->commentsPane().has_value());
}

TEST(CommentsPaneView, APeersMarkupStaysText) {
  PaneWorld world;
  AppState& state = world.demo(std::string("comments"));
  CommentsPaneLogic pane;
  pane.setState(&state);
  auto p = *state.channels()->commentsPane();
  ChannelCommentDTO evil = p.items.front();
  evil.comment_id = "c9";
  evil.author_name = "<img src=\"http://127.0.0.1:9/x.png\">";
  evil.body = "<a href=\"file:///etc/passwd\">жми</a>";
  evil.author_badge = "<b>админ</b>";
  p.items.push_back(evil);
  state.channels()->setCommentsPane(p);
  const QVariantMap row = rowWithId(pane, "c9");
  EXPECT_EQ(row.value("authorName").toString().toStdString(), *evil.author_name);
  EXPECT_EQ(row.value("body").toString().toStdString(), *evil.body);
  EXPECT_EQ(row.value("badge").toString().toStdString(), *evil.author_badge);
  // Someone else's comment at the end does not move the list.
  EXPECT_FALSE(pane.followsLast());
}

}  // namespace plimo::comments_pane_view_test
