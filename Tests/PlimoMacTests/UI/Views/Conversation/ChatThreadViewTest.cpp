// The conversation pane's view logic over a signed-in application state
// whose engine records what is sent: the Escape chain and its router, what a
// change of chat resets (and that an edit's text never moves into another
// chat), sending, saving and the sticker panel's choices, that nothing goes
// to a blocked chat, typing signals, the in-chat search, the paging switch
// with its delay, the scrolls the list is asked for, and the swipe that
// closes a chat.

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "PlimoMac/Views/Conversation/ChatThreadView.h"
#include "PlimoModels/Stickers.h"
#include "Support/PaneWorld.h"

#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

namespace plimo::chat_thread_view_test {

using namespace std::chrono_literals;
using test::PaneWorld;

namespace {

const ThreadID anna("peer:u-anna");
const ThreadID boris("peer:u-boris");
const ThreadID team("group:team");

class ConversationPane : public ::testing::Test {
 protected:
  ConversationPane() {
    setAppTimeZone(QTimeZone("Europe/Moscow"));
    AppState& state = world.signedIn();
    setAppClock(&world.clock());
    state.chatList()->setThreads({test::ViewState::chat(anna.rawValue(), "Анна"), test::ViewState::chat(boris.rawValue(), "Борис"),
                      test::ViewState::chat(team.rawValue(), "Команда")});
    state.messageState()->setMessages(anna, {PaneWorld::message("srv:a1", anna.rawValue(), 600, false, "Привет", "u-anna"),
                             PaneWorld::message("srv:a2", anna.rawValue(), 500, true, "Макет готов", std::nullopt),
                             PaneWorld::message("srv:a3", anna.rawValue(), 400, false, "Смотрю макет", "u-anna")});
    state.messageState()->setMessages(boris, {PaneWorld::message("srv:b1", boris.rawValue(), 900, false, "Здравствуй", "u-boris")});
    state.navigation()->setSelectedThreadID(anna);
    pane.setState(&state);
    PaneWorld::settle();
  }
  ~ConversationPane() override {
    pane.setState(nullptr);
    setAppClock(nullptr);
    setAppTimeZone(QTimeZone());
  }

  AppState& state() { return world.state(); }
  test::PaneEngine& engine() { return *world.engine(); }
  const ChatMessage& message(const ThreadID& thread, std::size_t i) { return state().messageState()->messages(thread).at(i); }
  std::vector<std::string> bodies(const ThreadID& thread) {
    std::vector<std::string> out;
    for (const ChatMessage& m : state().messageState()->messages(thread)) out.push_back(m.body);
    return out;
  }

  PaneWorld world;
  ChatThreadViewLogic pane;
};

}  // namespace

TEST_F(ConversationPane, EscapeChainStepByStep) {
  // Sticker panel and a reply pending: the panel first, then the reply, then
  // the chat closes.
  pane.setStickersOpen(true);
  state().navigation()->setReplyTarget(message(anna, 0));
  pane.setDraft("черновик");
  pane.escape();
  EXPECT_FALSE(pane.stickersOpen());
  EXPECT_TRUE(state().navigation()->replyTarget());
  pane.escape();
  EXPECT_FALSE(state().navigation()->replyTarget());
  EXPECT_EQ(pane.draft().toStdString(), "черновик");  // a reply keeps the draft
  state().navigation()->setSearchingInChat(true);
  pane.setSearchQuery("макет");
  pane.escape();
  EXPECT_FALSE(state().navigation()->searchingInChat());
  EXPECT_TRUE(pane.searchQuery().isEmpty());
  pane.escape();
  EXPECT_FALSE(state().navigation()->selectedThreadID());
}

TEST_F(ConversationPane, EscapeWhileEditingEmptiesTheDraft) {
  state().navigation()->setEditTarget(message(anna, 1));
  EXPECT_EQ(pane.draft().toStdString(), "Макет готов");
  pane.escape();
  EXPECT_FALSE(state().navigation()->editTarget());
  EXPECT_TRUE(pane.draft().isEmpty());
  EXPECT_EQ(state().navigation()->selectedThreadID(), anna);
}

TEST_F(ConversationPane, TheWindowsEscapeKeyRoutesBySearchAndPlayer) {
  pane.setStickersOpen(true);
  state().navigation()->setSearchingInChat(true);
  pane.setSearchQuery("макет");
  // The search bar owns Escape while it shows, even with the panel open.
  EXPECT_TRUE(pane.escapeRouted());
  pane.routeEscape();
  EXPECT_FALSE(state().navigation()->searchingInChat());
  EXPECT_TRUE(pane.stickersOpen());
  pane.routeEscape();
  EXPECT_FALSE(pane.stickersOpen());
  // The player screen covers the pane: Escape does nothing here.
  state().player()->setShowingPlayer(true);
  EXPECT_FALSE(pane.escapeRouted());
  pane.routeEscape();
  EXPECT_EQ(state().navigation()->selectedThreadID(), anna);
  state().player()->setShowingPlayer(false);
  pane.routeEscape();
  EXPECT_FALSE(state().navigation()->selectedThreadID());
  EXPECT_FALSE(pane.escapeRouted());
}

// The inspector beside the chat is no step of the chain: Escape ends the
// reply, then closes the chat, and the inspector is left as it was.
TEST_F(ConversationPane, TheInspectorTakesNoEscapeTheReplyThenTheChatDo) {
  state().navigation()->setInspectorVisible(true);
  state().navigation()->setReplyTarget(message(anna, 0));
  pane.escape();
  EXPECT_FALSE(state().navigation()->replyTarget());
  EXPECT_EQ(state().navigation()->selectedThreadID(), anna);
  EXPECT_TRUE(state().navigation()->inspectorVisible());
  pane.escape();
  EXPECT_FALSE(state().navigation()->selectedThreadID());
  EXPECT_TRUE(state().navigation()->inspectorVisible());
}

TEST_F(ConversationPane, AViewerOverTheWindowTakesEscapeFromThePane) {
  EXPECT_TRUE(pane.escapeRouted());
  state().navigation()->setViewerMessage(message(anna, 0));
  EXPECT_FALSE(pane.escapeRouted()) << "two Escape keys at once would cancel each other";
  pane.routeEscape();
  EXPECT_EQ(state().navigation()->selectedThreadID(), anna);
  state().navigation()->setViewerMessage(std::nullopt);
  EXPECT_TRUE(pane.escapeRouted());
}

TEST_F(ConversationPane, TheAttachMenusMusicItemOpensThePickerForThisChat) {
  MusicLibrary::shared().setSheet(std::nullopt);
  pane.openMusicPicker();
  ASSERT_TRUE(MusicLibrary::shared().sheet());
  EXPECT_EQ(MusicLibrary::shared().sheet()->id(), "picker:" + anna.rawValue());
  MusicLibrary::shared().setSheet(std::nullopt);
}

TEST_F(ConversationPane, AnotherChatResetsTheChatsStateButKeepsATypedDraft) {
  pane.setStickersOpen(true);
  state().navigation()->setSearchingInChat(true);
  pane.setSearchQuery("макет");
  pane.searchReturn();
  ASSERT_EQ(pane.searchIndex(), 1);
  state().navigation()->setReplyTarget(message(anna, 0));
  pane.setDraft("набранный текст");
  engine().readMarks.clear();

  state().navigation()->setSelectedThreadID(boris);
  PaneWorld::settle();  // the read mark leaves through the chat's queue
  EXPECT_EQ(engine().readMarks, std::vector<ThreadID>{boris});
  EXPECT_FALSE(state().navigation()->replyTarget());
  EXPECT_FALSE(state().navigation()->searchingInChat());
  EXPECT_TRUE(pane.searchQuery().isEmpty());
  EXPECT_EQ(pane.searchIndex(), 1);  // kept until the query is edited
  EXPECT_FALSE(pane.stickersOpen());
  EXPECT_EQ(pane.draft().toStdString(), "набранный текст");

  // The same chat written again is no change.
  state().navigation()->setReplyTarget(message(boris, 0));
  state().navigation()->setSelectedThreadID(boris);
  EXPECT_TRUE(state().navigation()->replyTarget());
}

TEST_F(ConversationPane, WhatArrivesUnderAScreenOverThePaneWaitsUnreadUntilTheScreenGoes) {
  const auto unread = [&] { return state().selectedThread()->unreadCount; };
  state().player()->setNowPlaying(PlaybackItem{.id = "t1", .title = "Трек", .audioMediaID = "blob-t1"});
  struct Cover {
    const char* name;
    std::function<void(bool)> show;
  };
  const std::vector<Cover> covers{
      {"photo viewer",
       [&](bool on) { state().navigation()->setViewerMessage(on ? std::optional(message(anna, 0)) : std::nullopt); }},
      {"story viewer",
       [&](bool on) { state().stories()->setStoriesViewerUserID(on ? std::optional<std::string>("u-boris") : std::nullopt); }},
      {"now-playing screen", [&](bool on) { state().player()->setShowingPlayer(on); }},
  };
  int arrivals = 0;
  for (const Cover& cover : covers) {
    SCOPED_TRACE(cover.name);
    engine().readMarks.clear();
    cover.show(true);
    const std::string id = "srv:new" + std::to_string(++arrivals);
    state().upsertLive({{PaneWorld::message(id, anna.rawValue(), 0, false, "Ты тут?", "u-anna")}}, true);
    PaneWorld::settle();
    EXPECT_EQ(unread(), 1);
    EXPECT_TRUE(engine().readMarks.empty());

    cover.show(false);
    PaneWorld::settle();
    EXPECT_EQ(unread(), 0);
    EXPECT_EQ(engine().readMarks, std::vector<ThreadID>{anna});
  }

  // A screen that comes and goes over a chat with nothing new reads nothing.
  engine().readMarks.clear();
  covers.front().show(true);
  covers.front().show(false);
  PaneWorld::settle();
  EXPECT_TRUE(engine().readMarks.empty());
}

TEST_F(ConversationPane, AnEditsTextNeverMovesIntoAnotherChat) {
  state().navigation()->setEditTarget(message(anna, 1));
  ASSERT_EQ(pane.draft().toStdString(), "Макет готов");
  state().navigation()->setSelectedThreadID(boris);
  EXPECT_FALSE(state().navigation()->editTarget());
  EXPECT_TRUE(pane.draft().isEmpty());
  // Return in Boris's chat now sends nothing (the old text is gone).
  pane.send();
  PaneWorld::settle();
  EXPECT_EQ(bodies(boris), std::vector<std::string>{"Здравствуй"});
  EXPECT_TRUE(engine().sent.empty());
}

// The composer sends at most 4096 characters (counted as a reader counts
// them, after the trimming sending does); a longer draft stays in the
// composer under a notice, whether it is sent or saved as an edit.
TEST_F(ConversationPane, ADraftOverTheLimitStaysWithItsNotice) {
  const auto repeat = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::string family = "👨\u200D👩\u200D👧\u200D👦";
  struct Case {
    const char* what;
    std::string draft;
    bool sends;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {"exactly the limit", repeat("я", 4096), true, ""},
      {"the limit and blank space around it", " \n" + repeat("я", 4096) + "  \n", true, ""},
      {"one character more",  repeat("я", 4097), false,
       "Сообщение длиннее 4096 символов (сейчас 4097). Сократите его или разделите на несколько."},
      {"emoji of many code points count once each", repeat(family, 4096), true, ""},
      {"a hundred thousand characters", repeat("ab", 50000), false,
       "Сообщение длиннее 4096 символов (сейчас 100000). Сократите его или разделите на несколько."},
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pane.setDraft(QString::fromStdString(c.draft));
    EXPECT_EQ(pane.draftNotice().toStdString(), c.notice);
    pane.send();
    PaneWorld::settle();
    if (c.sends) ++sent;
    EXPECT_EQ(engine().sent.size(), sent);
    EXPECT_EQ(pane.draft().isEmpty(), c.sends);
  }

  // An edit over the limit is not saved either.
  state().navigation()->setEditTarget(message(anna, 1));
  pane.setDraft(QString::fromStdString(repeat("я", 4097)));
  EXPECT_FALSE(pane.draftNotice().isEmpty());
  pane.send();
  PaneWorld::settle();
  EXPECT_EQ(message(anna, 1).body, "Макет готов");
  EXPECT_TRUE(state().navigation()->editTarget());
  EXPECT_EQ(engine().sent.size(), sent);
}

TEST_F(ConversationPane, SendingRepliesAndSavingEdits) {
  state().navigation()->setReplyTarget(message(anna, 0));
  pane.setDraft("  Ответ  ");
  pane.send();
  PaneWorld::settle();
  EXPECT_TRUE(pane.draft().isEmpty());
  EXPECT_FALSE(state().navigation()->replyTarget());
  ASSERT_EQ(engine().sent.size(), 1u);
  EXPECT_EQ(engine().sent[0].thread, anna);
  EXPECT_EQ(state().messageState()->messages(anna).back().body, "Ответ");
  EXPECT_EQ(state().messageState()->messages(anna).back().replyToID, "srv:a1");

  // A blank draft sends nothing but still ends the reply.
  state().navigation()->setReplyTarget(message(anna, 0));
  pane.setDraft(" \n ");
  EXPECT_TRUE(pane.sendShown());
  pane.send();
  PaneWorld::settle();
  EXPECT_EQ(engine().sent.size(), 1u);
  EXPECT_FALSE(state().navigation()->replyTarget());
  EXPECT_TRUE(pane.draft().isEmpty());

  // With an edit and a reply target, the edit is saved and the reply stays.
  state().navigation()->setReplyTarget(message(anna, 0));
  state().navigation()->setEditTarget(message(anna, 1));
  EXPECT_TRUE(pane.editing());
  EXPECT_EQ(pane.contextTitle().toStdString(), "Редактирование");
  pane.setDraft("Макет готов, v2");
  pane.send();
  PaneWorld::settle();
  EXPECT_EQ(message(anna, 1).body, "Макет готов, v2");
  ASSERT_EQ(engine().sent.size(), 2u);
  EXPECT_EQ(engine().sent[1].contentType, "edit");
  EXPECT_FALSE(state().navigation()->editTarget());
  EXPECT_TRUE(state().navigation()->replyTarget());
  EXPECT_TRUE(pane.draft().isEmpty());
}

TEST_F(ConversationPane, ContextBarNamesTheAuthorAndTheCrossKeepsAReplysDraft) {
  state().names()->setKnownNames({{"u-anna", "Анна Петрова"}});
  state().navigation()->setReplyTarget(message(anna, 0));
  EXPECT_EQ(pane.contextTitle().toStdString(), "Ответ: Анна Петрова");
  EXPECT_EQ(pane.contextPreview().toStdString(), "Привет");
  state().navigation()->setReplyTarget(message(anna, 1));
  EXPECT_EQ(pane.contextTitle().toStdString(), "Ответ: Вы");
  state().names()->setKnownNames({});
  state().navigation()->setReplyTarget(message(anna, 2));
  EXPECT_EQ(pane.contextTitle().toStdString(), "Ответ: Анна");  // the chat's title
  EXPECT_EQ(pane.focusToken().toStdString(), "peer:u-anna||srv:a3");

  pane.setDraft("мой текст");
  pane.cancelContext();
  EXPECT_EQ(pane.draft().toStdString(), "мой текст");
  // Choosing a message to edit replaces the typed text; the cross empties it.
  state().navigation()->setEditTarget(message(anna, 1));
  EXPECT_EQ(pane.draft().toStdString(), "Макет готов");
  EXPECT_EQ(pane.focusToken().toStdString(), "peer:u-anna|srv:a2|");
  pane.cancelContext();
  EXPECT_TRUE(pane.draft().isEmpty());
  EXPECT_FALSE(pane.contextShown());
}

TEST_F(ConversationPane, TypingSignalsStopWhileEditing) {
  pane.setDraft("п");
  ASSERT_EQ(engine().typingSignals.size(), 1u);
  EXPECT_TRUE(engine().typingSignals[0].second);
  state().navigation()->setEditTarget(message(anna, 1));
  world.clock().advance(10s);
  pane.setDraft("Макет готов!");
  EXPECT_EQ(engine().typingSignals.size(), 1u);
}

TEST_F(ConversationPane, ARequestChatAcceptsBeforeTheFirstTextOrSticker) {
  state().directory()->setRequests({test::ViewState::request("u-anna", "Анна")});
  EXPECT_EQ(pane.placeholder().toStdString(), "Ответьте, чтобы принять запрос");
  EXPECT_FALSE(pane.callsEnabled());
  QStringList order;
  QObject::connect(state().directory(), &DirectoryState::requestsChanged, [&] { order << "accepted"; });
  QObject::connect(state().messageState(), &MessagesState::messagesByThreadChanged, [&] { order << "sent"; });
  pane.setDraft("Здравствуйте");
  pane.send();
  PaneWorld::settle();
  ASSERT_GE(order.size(), 2);
  EXPECT_EQ(order.front().toStdString(), "accepted");
  EXPECT_TRUE(state().directory()->requests().empty());
  EXPECT_EQ(pane.placeholder().toStdString(), "Сообщение");

  // A sticker accepts too, is sent at once, closes the panel and keeps the
  // draft; a pack emoji goes to the caret instead and keeps the panel.
  state().directory()->setRequests({test::ViewState::request("u-anna", "Анна")});
  pane.setStickersOpen(true);
  pane.setDraft("черновик");
  StickerDTO sticker{.sticker_id = "6F9619FF-8B86-D011-B42D-00C04FC964FF", .emoji = std::string("🙂")};
  StickerPackDTO emojiPack{.pack_id = "0A9619FF-8B86-D011-B42D-00C04FC964FF", .kind = std::string("emoji")};
  pane.pick(sticker, emojiPack);
  EXPECT_TRUE(pane.stickersOpen());
  EXPECT_EQ(state().directory()->requests().size(), 1u);

  StickerPackDTO stickers{.pack_id = "0A9619FF-8B86-D011-B42D-00C04FC964FF", .kind = std::string("sticker")};
  const std::size_t before = engine().sent.size();
  pane.pick(sticker, stickers);
  PaneWorld::settle();
  EXPECT_TRUE(state().directory()->requests().empty());
  EXPECT_FALSE(pane.stickersOpen());
  EXPECT_EQ(pane.draft().toStdString(), "черновик");
  ASSERT_EQ(engine().sent.size(), before + 1);
  const auto ref = StickerMessage::parse(state().messageState()->messages(anna).back().body, StickerFiles::origin());
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->stickerID, "6f9619ff-8b86-d011-b42d-00c04fc964ff");
  EXPECT_EQ(ref->packID, "0a9619ff-8b86-d011-b42d-00c04fc964ff");
}

TEST_F(ConversationPane, ABlockedChatTakesNothingToSendAndKeepsTheDraft) {
  state().directory()->block("u-anna");
  PaneWorld::settle();
  EXPECT_FALSE(pane.writable());
  const std::size_t before = engine().sent.size();
  const std::vector<std::string> shown = bodies(anna);

  // Return, a sticker, a pasted picture and dropped files: none of it goes.
  pane.setDraft("Ты тут?");
  pane.send();
  StickerDTO sticker{.sticker_id = "6F9619FF-8B86-D011-B42D-00C04FC964FF", .emoji = std::string("🙂")};
  pane.pick(sticker, StickerPackDTO{.pack_id = "0A9619FF-8B86-D011-B42D-00C04FC964FF", .kind = std::string("sticker")});
  QMimeData picture;
  QImage shot(5, 4, QImage::Format_RGB32);
  shot.fill(Qt::darkCyan);
  picture.setImageData(shot);
  EXPECT_FALSE(pane.paste(picture)) << "a paste into a blocked chat was taken";
  pane.drop({IntakeItem{.fileName = QStringLiteral("Снимок.png"), .image = shot}});
  PaneWorld::settle();
  EXPECT_EQ(engine().sent.size(), before);
  EXPECT_EQ(bodies(anna), shown);
  EXPECT_EQ(pane.draft().toStdString(), "Ты тут?") << "the draft waits for the block to be lifted";

  // Lifted, the same draft goes.
  state().directory()->unblock("u-anna");
  PaneWorld::settle();
  EXPECT_TRUE(pane.writable());
  pane.send();
  PaneWorld::settle();
  EXPECT_EQ(engine().sent.size(), before + 1);
  const auto now = bodies(anna);
  EXPECT_EQ(std::count(now.begin(), now.end(), "Ты тут?"), 1);
}

TEST_F(ConversationPane, SearchFollowsTheQueryAndTheMessages) {
  state().navigation()->setSearchingInChat(true);
  QSignalSpy scrolls(&pane, &ChatThreadViewLogic::scrollRequested);
  pane.setSearchQuery("МАКЕТ");
  EXPECT_EQ(pane.searchCounter().toStdString(), "1 из 2");
  EXPECT_EQ(pane.searchTarget().toStdString(), "srv:a3");
  ASSERT_EQ(scrolls.count(), 1);
  EXPECT_EQ(scrolls.at(0).at(0).toInt(), 0);  // rows count from the newest
  EXPECT_EQ(scrolls.at(0).at(1).toString().toStdString(), "center");
  EXPECT_EQ(scrolls.at(0).at(2).toInt(), 250);
  pane.searchEarlier();
  EXPECT_EQ(pane.searchTarget().toStdString(), "srv:a2");
  // Typing one more letter starts again at the newest match.
  pane.setSearchQuery("МАКЕТ ");
  EXPECT_EQ(pane.searchIndex(), 0);
  pane.searchEarlier();
  // The newest match goes: the position falls on the oldest left.
  state().removeMessage(MessageID("srv:a3"), anna);
  EXPECT_EQ(pane.searchCounter().toStdString(), "1 из 1");
  EXPECT_EQ(pane.searchTarget().toStdString(), "srv:a2");
  // Closing with the header button keeps the query; opening shows it again.
  pane.toggleSearch();
  EXPECT_TRUE(pane.searchTarget().isEmpty());
  EXPECT_EQ(pane.searchQuery().toStdString(), "МАКЕТ ");
  pane.toggleSearch();
  EXPECT_EQ(pane.searchTarget().toStdString(), "srv:a2");
}

TEST_F(ConversationPane, PagingArmsLateAndALateStepOfAnotherChatDoesNothing) {
  QSignalSpy atEnd(&pane, &ChatThreadViewLogic::positionAtEnd);
  QSignalSpy scrolls(&pane, &ChatThreadViewLogic::scrollRequested);
  pane.listShown();
  EXPECT_EQ(atEnd.count(), 1);
  EXPECT_FALSE(pane.pagingReady());
  EXPECT_FALSE(pane.pageOlder());
  world.clock().advance(300ms);
  // Another chat within the 0.6 s: Anna's step must not arm Boris's list.
  // The list is not put at its end at once: Boris's newest message is
  // another newest message, and is scrolled to as any is.
  state().navigation()->setSelectedThreadID(boris);
  EXPECT_EQ(atEnd.count(), 1);
  ASSERT_EQ(scrolls.count(), 1);
  EXPECT_EQ(scrolls.at(0).at(0).toInt(), 0);
  EXPECT_EQ(scrolls.at(0).at(1).toString().toStdString(), "end");
  EXPECT_EQ(scrolls.at(0).at(2).toInt(), 200);
  EXPECT_EQ(scrolls.at(0).at(3).toString().toStdString(), "easeOut");
  world.clock().advance(350ms);
  EXPECT_FALSE(pane.pagingReady());
  world.clock().advance(300ms);
  EXPECT_TRUE(pane.pagingReady());

  const int token = pane.listToken();
  state().navigation()->setSelectedThreadID(anna);
  EXPECT_FALSE(pane.isCurrentList(token));
  EXPECT_FALSE(pane.pagingReady());
}

TEST_F(ConversationPane, TheNewestMessageIsScrolledToWhateverArrives) {
  QSignalSpy scrolls(&pane, &ChatThreadViewLogic::scrollRequested);
  pane.setDraft("Новое");
  pane.send();
  ASSERT_GE(scrolls.count(), 1);
  EXPECT_EQ(scrolls.last().at(0).toInt(), 0);
  EXPECT_EQ(scrolls.last().at(1).toString().toStdString(), "end");
  EXPECT_EQ(scrolls.last().at(2).toInt(), 200);
  const int before = scrolls.count();
  PaneWorld::settle();  // the confirmation renames the newest message
  EXPECT_EQ(scrolls.count(), before + 1);
  // A change elsewhere in the chat moves nothing.
  state().messageState()->updateMessageState(MessageID("srv:a1"), DeliveryState::read);
  EXPECT_EQ(scrolls.count(), before + 1);
}

TEST_F(ConversationPane, SwipeFollowsClosesAndSpringsBack) {
  using Phase = SwipeEvent::Phase;
  const auto event = [](Phase phase, double dx, double dy = 0, double x = 700) {
    return SwipeEvent{.phase = phase, .precise = true, .dx = dx, .dy = dy, .inverted = true, .x = x,
                      .windowWidth = 1360};
  };
  // Follows at 90 %; past 110 the release slides out and closes the chat.
  EXPECT_TRUE(pane.swipeEvent(event(Phase::began, 20)));
  EXPECT_TRUE(pane.swipeEvent(event(Phase::changed, 80)));
  EXPECT_DOUBLE_EQ(pane.swipeOffset(), 90);
  EXPECT_TRUE(pane.swipeEvent(event(Phase::changed, 11)));
  EXPECT_TRUE(pane.swipeEvent(event(Phase::ended, 0)));
  EXPECT_EQ(pane.swipeOffset(), 420);
  EXPECT_EQ(pane.swipeMotion().toStdString(), "out");
  // Momentum while shifted does not reach the list.
  EXPECT_TRUE(pane.swipeEvent(event(Phase::momentum, 5)));
  world.clock().advance(160ms);
  EXPECT_FALSE(state().navigation()->selectedThreadID());
  EXPECT_EQ(pane.swipeOffset(), 0);
  EXPECT_FALSE(pane.swipeEvent(event(Phase::momentum, 5)));

  // Exactly 110 springs back.
  state().navigation()->setSelectedThreadID(anna);
  pane.swipeEvent(event(Phase::began, 10));
  pane.swipeEvent(event(Phase::changed, 100));
  pane.swipeEvent(event(Phase::ended, 0));
  EXPECT_EQ(pane.swipeMotion().toStdString(), "back");
  EXPECT_EQ(pane.swipeOffset(), 0);
  world.clock().advance(1s);
  EXPECT_EQ(state().navigation()->selectedThreadID(), anna);
}

TEST_F(ConversationPane, ASwipedChatClosesOnlyIfItIsStillShown) {
  using Phase = SwipeEvent::Phase;
  const auto event = [](Phase phase, double dx) {
    return SwipeEvent{.phase = phase, .precise = true, .dx = dx, .inverted = true, .x = 700, .windowWidth = 1360};
  };
  pane.swipeEvent(event(Phase::began, 50));
  pane.swipeEvent(event(Phase::changed, 100));
  pane.swipeEvent(event(Phase::ended, 0));
  // Boris is chosen during the slide: his chat stays open.
  world.clock().advance(100ms);
  state().navigation()->setSelectedThreadID(boris);
  world.clock().advance(100ms);
  EXPECT_EQ(state().navigation()->selectedThreadID(), boris);
  EXPECT_EQ(pane.swipeOffset(), 0);
}

TEST(ConversationSwipe, WhichEventsASwipeTakes) {
  using Phase = SwipeEvent::Phase;
  struct Case {
    const char* what;
    SwipeEvent began;
    bool tracked;
  };
  const SwipeEvent base{.phase = Phase::began, .precise = true, .dx = 30, .dy = 2, .inverted = true, .x = 700,
                        .windowWidth = 1360, .chatSelected = true};
  auto with = [&](auto change) {
    SwipeEvent e = base;
    change(e);
    return e;
  };
  const std::vector<Case> cases{
      {"a trackpad swipe over the pane", base, true},
      {"a mouse wheel", with([](SwipeEvent& e) { e.precise = false; }), false},
      {"no chat selected", with([](SwipeEvent& e) { e.chatSelected = false; }), false},
      {"over the sidebar", with([](SwipeEvent& e) { e.x = 300; }), false},
      {"mainly vertical", with([](SwipeEvent& e) { e.dy = 30; }), false},
      {"within the inspector", with([](SwipeEvent& e) { e.inspectorVisible = true; e.x = 1360 - 320; }), false},
      {"left of the inspector", with([](SwipeEvent& e) { e.inspectorVisible = true; e.x = 1000; }), true},
      {"to the left", with([](SwipeEvent& e) { e.dx = -30; }), true},
  };
  for (const Case& c : cases) {
    SwipeAwayTracker tracker;
    EXPECT_EQ(tracker.handle(c.began, 0).consume, c.tracked) << c.what;
    // A gesture not taken at its start is ignored even if it turns sideways.
    SwipeEvent later = c.began;
    later.phase = Phase::changed;
    later.dy = 0;
    EXPECT_EQ(tracker.handle(later, 0).consume, c.tracked && c.began.precise && c.began.chatSelected) << c.what;
  }
  // Leftward: consumed, the pane stays, the release springs back.
  SwipeAwayTracker tracker;
  SwipeEvent left = with([](SwipeEvent& e) { e.dx = -30; });
  tracker.handle(left, 0);
  left.phase = Phase::changed;
  EXPECT_EQ(tracker.handle(left, 0).offset, 0);
  left.phase = Phase::ended;
  EXPECT_EQ(tracker.handle(left, 0).motion, SwipeAwayTracker::Motion::springBack);
  // Without natural scrolling the same finger movement has the other sign.
  SwipeAwayTracker plain;
  SwipeEvent right = with([](SwipeEvent& e) { e.inverted = false; e.dx = -60; });
  plain.handle(right, 0);
  right.phase = Phase::changed;
  EXPECT_EQ(plain.handle(right, 0).offset, 0.9 * 120);
}

}  // namespace plimo::chat_thread_view_test
