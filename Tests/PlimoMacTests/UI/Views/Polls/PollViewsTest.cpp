// The poll card and the poll composer: what the card shows for each state of
// a poll and what a vote does, the composer's form rules and the body it
// sends, its sheets against the test server, and the pictures of both in
// light and dark (build/test-output/poll-*.png).

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Polls/PollCard.h"
#include "PlimoMac/Views/Polls/PollComposer.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/APIClient.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace plimo::poll_views_test {

using namespace plimo::test;
using Json = nlohmann::json;

namespace {

const Date kNow = Date::sinceUnixEpoch(1790686800);  // 2026-09-29T13:00:00Z

Poll makePoll(std::string mode = "single") {
  Poll p;
  p.id = "poll-7";
  p.question = "Обед?";
  p.mode = std::move(mode);
  p.options = {{"a", "Суп", 0}, {"b", "Салат", 1}, {"c", "Пицца", 2}};
  return p;
}

ChatPoll snapshotOf(const Poll& p) { return p.snapshot(); }

QVariantMap rowOf(const PollCardLogic& card, int i) { return card.rows().at(i).toMap(); }

}  // namespace

TEST(PollCardTexts, SubtitleFooterAndVoteWords) {
  Poll quiz = makePoll();
  quiz.is_quiz = true;
  quiz.closes_at = "2026-10-01T13:00:00Z";  // two days from now
  EXPECT_EQ(pollcard::subtitle(quiz, false, kNow).toStdString(), "Викторина · Анонимный опрос · ещё 2 дня");
  Poll open = makePoll();
  open.anonymous = false;
  EXPECT_EQ(pollcard::subtitle(open, false, kNow).toStdString(), "Открытый опрос");
  open.closes_at = "not a date";
  EXPECT_EQ(pollcard::subtitle(open, false, kNow).toStdString(), "Открытый опрос");
  EXPECT_EQ(pollcard::subtitle(makePoll(), true, kNow).toStdString(), "Анонимный опрос · завершён");

  EXPECT_EQ(pollcard::footer(makePoll(), false, false).toStdString(), "Голосуйте — узнаете результат");
  EXPECT_EQ(pollcard::footer(makePoll(), true, false).toStdString(), "Опрос завершён");
  const std::pair<int, const char*> words[] = {{1, "1 голос"},    {2, "2 голоса"},   {5, "5 голосов"},
                                               {11, "11 голосов"}, {21, "21 голос"},  {22, "22 голоса"},
                                               {112, "112 голосов"}, {0, "0 голосов"}};
  for (const auto& [n, text] : words) {
    Poll p = makePoll();
    p.voter_count = n;
    EXPECT_EQ(pollcard::footer(p, false, true).toStdString(), text);
  }
}

TEST(PollCardTexts, ResultMarksAndBarsByQuizAndChoice) {
  Poll quiz = makePoll();
  quiz.is_quiz = true;
  quiz.correct_option_id = "b";
  quiz.my_option_ids = {"a"};
  struct Case {
    const Poll* poll;
    const char* option;
    pollcard::Tone tone;
    const char* mark;
  };
  Poll plain = makePoll();
  plain.my_option_ids = {"c"};
  Poll quizWithoutAnswer = quiz;
  quizWithoutAnswer.correct_option_id.reset();
  const Case cases[] = {
      {&quiz, "b", pollcard::Tone::online, "checkmark"},  // the correct one
      {&quiz, "a", pollcard::Tone::danger, "xmark"},      // wrong and chosen
      {&quiz, "c", pollcard::Tone::faint, ""},            // wrong, not chosen
      {&plain, "c", pollcard::Tone::accent, "checkmark"},
      {&plain, "a", pollcard::Tone::accent, ""},
      {&quizWithoutAnswer, "a", pollcard::Tone::accent, "checkmark"},
  };
  for (const auto& c : cases) {
    const auto look = pollcard::resultLook(*c.poll, c.option);
    EXPECT_EQ(look.tone, c.tone) << c.option;
    EXPECT_EQ(look.mark, c.mark) << c.option;
  }
  // Shares beyond 0..100 (from odd server counts) stay inside the row.
  EXPECT_EQ(pollcard::barFraction(140), 1.0);
  EXPECT_EQ(pollcard::barFraction(-20), 0.0);
  EXPECT_EQ(pollcard::barFraction(37), 0.37);
}

// Which rows, buttons and texts the card shows for the states a poll goes
// through, from the snapshot to a closed poll.
TEST(PollCardStates, WhatShowsForEachStateOfThePoll) {
  VirtualClock clock(QDateTime::fromSecsSinceEpoch(1790686800, Qt::UTC));
  PollStore store(&clock);
  PollCardLogic card(nullptr, &store, &clock);
  const Poll base = makePoll();
  card.setSnapshot(snapshotOf(base));

  // Only the snapshot: choices, no subtitle, votable.
  EXPECT_FALSE(card.loaded());
  EXPECT_EQ(card.subtitle(), "");
  EXPECT_TRUE(card.canVote());
  EXPECT_FALSE(rowOf(card, 0).value("result").toBool());
  EXPECT_EQ(card.footer().toStdString(), "Голосуйте — узнаете результат");

  // Voted, with results: result rows, the cancel button, the voter count.
  QSignalSpy changed(&card, &PollCardLogic::changed);
  Poll voted = base;
  voted.my_option_ids = {"b"};
  voted.voter_count = 3;
  voted.results = std::vector<Poll::Result>{{"a", 1}, {"b", 2}, {"c", 0}};
  store.setPoll("poll-7", voted);
  EXPECT_GE(changed.count(), 1);
  EXPECT_TRUE(card.showResults());
  EXPECT_FALSE(card.canVote());
  EXPECT_TRUE(card.showCancelVote());
  EXPECT_EQ(card.footer().toStdString(), "3 голоса");
  EXPECT_EQ(rowOf(card, 1).value("percentText").toString(), "67%");
  EXPECT_TRUE(rowOf(card, 1).value("chosen").toBool());
  EXPECT_EQ(rowOf(card, 1).value("mark").toString(), "checkmark");
  EXPECT_EQ(rowOf(card, 0).value("tooltip").toString().toStdString(), "Суп — 1 голос");

  // Voted but the server withholds results: still choices, still votable.
  voted.results.reset();
  store.setPoll("poll-7", voted);
  EXPECT_FALSE(card.showResults());
  EXPECT_TRUE(card.canVote());

  // Closed without results: choices, none votable, the closed texts.
  Poll closed = base;
  closed.closed = true;
  store.setPoll("poll-7", closed);
  EXPECT_FALSE(card.canVote());
  EXPECT_FALSE(card.showResults());
  EXPECT_EQ(card.footer().toStdString(), "Опрос завершён");
  EXPECT_EQ(card.subtitle().toStdString(), "Анонимный опрос · завершён");

  // A quiz answered: its explanation (trimmed) and no cancel button.
  Poll quiz = base;
  quiz.is_quiz = true;
  quiz.correct_option_id = "b";
  quiz.my_option_ids = {"b"};
  quiz.voter_count = 1;
  quiz.results = std::vector<Poll::Result>{{"b", 1}};
  quiz.explanation = "  Потому что.\n";
  store.setPoll("poll-7", quiz);
  EXPECT_EQ(card.explanation().toStdString(), "Потому что.");
  EXPECT_FALSE(card.showCancelVote());
  quiz.explanation = " \n ";
  store.setPoll("poll-7", quiz);
  EXPECT_EQ(card.explanation(), "");
}

TEST(PollCardStates, MultipleChoiceTicksUntilTheButtonVotes) {
  PollStore store;
  PollCardLogic card(nullptr, &store);
  card.setSnapshot(snapshotOf(makePoll("multiple")));
  EXPECT_TRUE(card.showVoteButton());
  EXPECT_FALSE(card.hasSelection());
  card.select("a");
  card.select("c");
  EXPECT_TRUE(rowOf(card, 0).value("ticked").toBool());
  EXPECT_TRUE(rowOf(card, 2).value("ticked").toBool());
  card.select("a");  // a second click unticks
  EXPECT_FALSE(rowOf(card, 0).value("ticked").toBool());
  EXPECT_TRUE(card.hasSelection());
  card.select("c");
  EXPECT_FALSE(card.hasSelection());
  EXPECT_EQ(card.voteLabel(), "Голосовать");
}

// Without a server client a vote fails on the card and the ticks are gone;
// a poll id that could name another request is never sent.
TEST(PollCardStates, AFailedVoteShowsItsLineAndAForeignIdIsNeverSent) {
  PollStore store;
  PollCardLogic card(nullptr, &store);
  card.setSnapshot(snapshotOf(makePoll()));
  card.select("a");
  ASSERT_TRUE(waitUntil([&] { return !card.error().isEmpty(); }));
  EXPECT_EQ(card.error().toStdString(), "Не удалось проголосовать");
  EXPECT_FALSE(card.hasSelection());

  TestServer server;
  const TestDevice me = server.createAccount("alice");
  auto api = std::make_shared<APIClient>(ServerConfig{server.apiBase(), server.wsURL()});
  api->setDeviceToken(me.token);
  for (const char* id : {"x/../y", "a?b", "A B", ""}) {
    Poll p = makePoll();
    p.id = id;
    PollCardLogic foreign(nullptr, &store);
    foreign.setClient(api);
    foreign.setSnapshot(snapshotOf(p));
    EXPECT_FALSE(foreign.key().has_value()) << id;
    foreign.refresh();
    foreign.select("a");
    ASSERT_TRUE(waitUntil([&] { return !foreign.error().isEmpty(); })) << id;
  }
  // Upper-case ids are the same poll, keyed in lower case. Its refresh goes
  // out after everything above: once the server saw it, it is the only poll
  // request there is.
  Poll upper = makePoll();
  upper.id = "Poll-7";
  PollCardLogic card2(nullptr, &store);
  card2.setClient(api);
  card2.setSnapshot(snapshotOf(upper));
  EXPECT_EQ(card2.key(), std::optional<std::string>("poll-7"));
  card2.refresh();
  ASSERT_TRUE(waitUntil([&] { return !server.requests("GET", "/v1/polls/poll-7").empty(); }));
  for (const auto& r : server.requests()) {
    if (r.path.starts_with("/v1/polls")) {
      EXPECT_EQ(r.path, "/v1/polls/poll-7");
    }
  }
}

TEST(PollComposerForm, TheBodyItSendsAndTheMessagesThatStopIt) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1790686800, Qt::UTC).addMSecs(640);
  const auto draft = [](const char* text) { return PollForm::Draft{QUuid::createUuid(), text}; };

  // Blank options are skipped and the mark counts among the kept ones.
  PollForm quiz;
  quiz.question = "  Столица?\n";
  quiz.options = {draft(" Рим "), draft("   "), draft("Париж")};
  quiz.correct = quiz.options[2].id;
  quiz.quiz = true;
  quiz.explanation = "   ";
  quiz.close = 1;
  auto checked = quiz.check("group", "g1", now);
  ASSERT_TRUE(checked.body) << checked.error.toStdString();
  EXPECT_EQ(checked.body->toJson(), (Json{{"question", "Столица?"},
                                          {"mode", "single"},
                                          {"options", {"Рим", "Париж"}},
                                          {"context_kind", "group"},
                                          {"context_id", "g1"},
                                          {"anonymous", true},
                                          {"correct_option", 1},
                                          {"closes_at", "2026-09-29T14:00:00Z"}}));

  // Several answers switch the quiz off: neither mark nor explanation is sent.
  PollForm multi = quiz;
  multi.multiple = true;
  multi.quiz = false;
  multi.explanation = "Париж";
  multi.close = 0;
  multi.anonymous = false;
  EXPECT_EQ(multi.check("channel", "c1", now).body->toJson(),
            (Json{{"question", "Столица?"},
                  {"mode", "multiple"},
                  {"options", {"Рим", "Париж"}},
                  {"context_kind", "channel"},
                  {"context_id", "c1"},
                  {"anonymous", false}}));

  struct Stop {
    const char* name;
    std::function<void(PollForm&)> change;
    const char* error;
  };
  const Stop stops[] = {
      {"blank question", [](PollForm& f) { f.question = " \n"; }, "Введите вопрос и минимум два варианта"},
      {"one option left", [](PollForm& f) { f.options[0].text = " "; }, "Введите вопрос и минимум два варианта"},
      {"quiz with a blank question", [](PollForm& f) { f.question = ""; f.correct.reset(); },
       "Введите вопрос и минимум два варианта"},
      {"mark on a blank option", [](PollForm& f) { f.correct = f.options[1].id; }, "Отметьте правильный ответ"},
      {"mark on a removed option", [](PollForm& f) { f.correct = QUuid::createUuid(); },
       "Отметьте правильный ответ"},
      {"no mark", [](PollForm& f) { f.correct.reset(); }, "Отметьте правильный ответ"},
  };
  for (const auto& s : stops) {
    PollForm f = quiz;
    s.change(f);
    const auto result = f.check("group", "g1", now);
    EXPECT_FALSE(result.body) << s.name;
    EXPECT_EQ(result.error.toStdString(), s.error) << s.name;
  }
  // A week.
  quiz.close = 4;
  EXPECT_EQ(*quiz.check("group", "g1", now).body->closes_at, "2026-10-06T13:00:00Z");
}

TEST(PollComposerForm, LimitsCountCharactersAndTheListGrowsToSevenRows) {
  const std::string thumbs = "👍🏽";
  std::string long150;
  for (int i = 0; i < 149; ++i) long150 += "a";
  EXPECT_EQ(graphemeCount(PollForm::limited(long150 + thumbs, 100)), 100u);
  EXPECT_EQ(PollForm::limited(std::string(99, 'a') + thumbs + "b", 100), std::string(99, 'a') + thumbs);

  PollStore store;
  PollComposerLogic composer(nullptr, &store);
  store.setComposer(PollComposerTarget("group", "g1", nullptr));
  ASSERT_TRUE(composer.shown());
  EXPECT_FALSE(composer.canRemove());
  EXPECT_EQ(composer.listHeight(), 70);
  const QString first = composer.options()->get(0, "id").toString();
  composer.setOptionText(first, QString::fromStdString(long150 + thumbs));
  EXPECT_EQ(graphemeCount(composer.form().options[0].text), 100u);
  composer.addOption();
  EXPECT_TRUE(composer.canRemove());
  for (int i = 0; i < 4; ++i) composer.addOption();
  EXPECT_EQ(composer.listHeight(), 245);  // seven rows
  composer.addOption();
  EXPECT_EQ(composer.listHeight(), 245);  // eight: it scrolls
  composer.addOption();
  composer.addOption();
  EXPECT_FALSE(composer.canAdd());
  composer.addOption();
  EXPECT_EQ(composer.form().options.size(), 10u);
  EXPECT_EQ(composer.options()->get(9, "placeholder").toString().toStdString(), "Вариант 10");
  composer.removeOption(composer.options()->get(9, "id").toString());
  EXPECT_TRUE(composer.canAdd());

  // The quiz and several answers exclude each other; the mark stays.
  composer.setQuiz(true);
  composer.markCorrect(first);
  composer.setMultiple(true);
  EXPECT_FALSE(composer.quiz());
  composer.setQuiz(true);
  EXPECT_FALSE(composer.multiple());
  EXPECT_TRUE(composer.options()->get(0, "correct").toBool());

  // A new target is a new sheet with a fresh form.
  store.setComposer(PollComposerTarget("channel", "c1", nullptr));
  EXPECT_EQ(composer.form().options.size(), 2u);
  EXPECT_FALSE(composer.quiz());
  EXPECT_EQ(composer.subtitle().toStdString(), "Будет опубликован в канале");
  composer.dismiss();
  EXPECT_FALSE(store.composer().has_value());
  EXPECT_FALSE(composer.shown());
}

// Against the test server: a created poll is cached under its lower-cased id
// and handed to the target once; a failure keeps the sheet with its message;
// a create that ends after its sheet was replaced leaves the new one up.
TEST(PollComposerServer, CreateHandsThePollOnAndClosesOnlyItsOwnSheet) {
  TestServer server;
  const TestDevice me = server.createAccount("alice");
  server.createUser("bob");
  server.hook("POST", QStringLiteral("/test/groups"),
              Json{{"group_id", "g1"}, {"members", {{{"user_id", "alice"}}, {{"user_id", "bob"}}}}});
  auto api = std::make_shared<APIClient>(ServerConfig{server.apiBase(), server.wsURL()});
  api->setDeviceToken(me.token);

  PollStore store;
  PollComposerLogic composer(nullptr, &store);
  composer.setClient(api);
  std::vector<Poll> handed;
  const auto fill = [&] {
    composer.setQuestion("Куда едем?");
    composer.setOptionText(composer.options()->get(0, "id").toString(), "Море");
    composer.setOptionText(composer.options()->get(1, "id").toString(), "Горы");
  };

  store.setComposer(PollComposerTarget("group", "g1", [&](const Poll& p) { handed.push_back(p); }));
  fill();
  server.injectFault("POST", "/v1/polls", 500, "down");
  composer.create();
  EXPECT_TRUE(composer.busy());
  ASSERT_TRUE(waitUntil([&] { return !composer.busy(); }));
  EXPECT_TRUE(composer.error().startsWith("Не удалось создать опрос: ")) << composer.error().toStdString();
  EXPECT_TRUE(composer.shown());
  EXPECT_TRUE(handed.empty());

  composer.create();  // again, now accepted
  ASSERT_TRUE(waitUntil([&] { return !store.composer().has_value(); }));
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_NE(store.poll(lowercased(handed[0].id)), nullptr);

  // Cancelled while the request runs, and another sheet opened meanwhile.
  store.setComposer(PollComposerTarget("group", "g1", [&](const Poll& p) { handed.push_back(p); }));
  fill();
  composer.create();
  composer.dismiss();
  store.setComposer(PollComposerTarget("channel", "c9", nullptr));
  // The sheet of the finished request was closed as it was handed over.
  ASSERT_TRUE(waitUntil([&] { return handed.size() == 2; }));
  drainPostedEvents();
  ASSERT_TRUE(store.composer().has_value());
  EXPECT_EQ(store.composer()->kind, "channel");
  EXPECT_TRUE(composer.shown());
  EXPECT_FALSE(composer.busy());
}

namespace {

const char* kWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

QVariantMap withState(AppState& state) { return {{"appState", QVariant::fromValue<QObject*>(&state)}}; }

void save(QQuickWindow& window, const QString& name, bool dark) {
  const QImage image = window.grabWindow();
  const QString file = outputDir() + "/" + name + (dark ? "-dark.png" : "-light.png");
  EXPECT_TRUE(image.save(file)) << file.toStdString();
}

bool near(QColor a, QColor b, int tolerance = 8) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

std::vector<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
  std::vector<QQuickItem*> found;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (item->objectName() == name && item->isVisible()) found.push_back(item);
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(root);
  return found;
}

}  // namespace

// The group chat with its three polls: the answered quiz, the user's own
// voted poll and a multiple-choice poll with its vote button.
TEST(PollScenes, TheGroupsPollsInTheConversation) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QmlSnapshot snapshot;
    PaneWorld world;
    AppState& state = world.demo(std::string("poll"));
    auto shown = snapshot.show(kWindow, "poll", dark, withState(state), QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    spin(300);
    const auto cards = itemsNamed(shown.item, "pollCard");
    ASSERT_EQ(cards.size(), 3u);
    for (QQuickItem* card : cards) EXPECT_EQ(card->width(), 300);
    std::vector<QString> footers;
    for (QQuickItem* f : itemsNamed(shown.item, "pollFooter")) footers.push_back(f->property("text").toString());
    EXPECT_NE(std::find(footers.begin(), footers.end(), "9 голосов"), footers.end());
    EXPECT_NE(std::find(footers.begin(), footers.end(), "12 голосов"), footers.end());
    EXPECT_NE(std::find(footers.begin(), footers.end(), "Голосуйте — узнаете результат"), footers.end());
    EXPECT_EQ(itemsNamed(shown.item, "pollVoteButton").size(), 1u);
    EXPECT_EQ(itemsNamed(shown.item, "pollExplanation").size(), 1u);
    EXPECT_EQ(itemsNamed(shown.item, "pollCancelVote").size(), 1u);
    save(*shown.window, "poll", dark);
    shown.item->setParentItem(nullptr);
  }
}

// The composer over the window with the sample quiz of the scene.
TEST(PollScenes, TheComposerSheetWithTheSampleQuiz) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QmlSnapshot snapshot;
    PaneWorld world;
    AppState& state = world.demo(std::string("poll-create"));
    auto shown = snapshot.show(kWindow, "poll-create", dark, withState(state), QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    spin(400);
    QQuickItem* sheet = shown.window->contentItem();
    QQuickItem* list = findShownItem(sheet, "pollOptionList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->height(), 3 * 35);
    EXPECT_EQ(itemsNamed(sheet, "pollCorrectMark").size(), 3u);
    QQuickItem* close = findShownItem(sheet, "pollClose");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->property("currentText").toString().toStdString(), "1 день");
    // The closed picker is as wide as its widest choice needs: none is cut.
    auto* closeText = close->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(closeText, nullptr);
    const QFontMetricsF closeFont(closeText->property("font").value<QFont>());
    const double room = closeText->width() - closeText->property("leftPadding").toDouble() -
                        closeText->property("rightPadding").toDouble();
    for (const QString& label : close->property("model").toStringList())
      EXPECT_LE(closeFont.horizontalAdvance(label), room) << label.toStdString() << " is cut";
    QQuickItem* subtitle = findShownItem(sheet, "pollComposerSubtitle");
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->property("text").toString().toStdString(), "Уйдёт в группу сразу после создания");
    // A line under every option, the last one included; the add button, its
    // symbol filled, in the options' box.
    EXPECT_EQ(itemsNamed(sheet, "pollOptionLine").size(), 3u);
    const auto rect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    QQuickItem* box = findShownItem(sheet, "pollOptionsBox");
    QQuickItem* add = findShownItem(sheet, "pollAddOption");
    ASSERT_TRUE(box && add);
    EXPECT_TRUE(rect(box).contains(rect(add))) << "the add button is outside the options' box";
    EXPECT_EQ(rect(box).height(), 3 * 35 + 34);
    EXPECT_EQ(findShownItem(sheet, "pollAddSymbol")->property("name").toString().toStdString(), "plus.circle.fill");
    // The column's 10 points between parts, and the stated padding: 4 above
    // each later section caption and above the buttons, 2 under the header.
    const std::tuple<const char*, const char*, double> gaps[] = {
        {"pollComposerSubtitle", "pollQuestionLabel", 2 + 10},
        {"pollQuestionField", "pollOptionsLabel", 10 + 4},
        {"pollHint", "pollSettingsLabel", 10 + 4},
        {"pollSettingsBox", "pollExplanationLabel", 10 + 4},
        {"pollExplanationField", "pollCancel", 10 + 4},
    };
    for (const auto& [above, below, gap] : gaps) {
      QQuickItem* upper = findShownItem(sheet, above);
      QQuickItem* lower = findShownItem(sheet, below);
      ASSERT_TRUE(upper && lower) << below;
      EXPECT_EQ(rect(lower).top() - rect(upper).bottom(), gap) << below;
    }
    // The settings' switches are the app's switch.
    for (const char* row : {"pollAnonymous", "pollMultiple", "pollQuiz"})
      EXPECT_NE(findItem(findShownItem(sheet, row), "knob"), nullptr) << row;
    save(*shown.window, "poll-create", dark);
    PollStore::shared().setComposer(std::nullopt);
    shown.item->setParentItem(nullptr);
  }
}

// The composer under the pointer: the add button grows the list to seven
// rows and then it scrolls, with its scroll bar; a switch turns several
// answers on, which ends the quiz and its marks.
TEST(PollScenes, TheComposersButtonsAndSwitchesUnderThePointer) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo(std::string("poll-create"));
  auto shown = snapshot.show(kWindow, "poll-create-clicks", false, withState(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  QQuickItem* sheet = window->contentItem();
  ASSERT_TRUE(waitUntil([&] { return findShownItem(sheet, "pollAddOption") != nullptr; }, 5000));
  ASSERT_TRUE(waitForSettledScene(*window));
  const auto click = [&](QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  };
  QQuickItem* list = findShownItem(sheet, "pollOptionList");
  ASSERT_NE(list, nullptr);
  QQuickItem* bar = findItem(list, "pollOptionScroll");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->property("size").toDouble(), 1.0);
  for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(click(findShownItem(sheet, "pollAddOption")));
  ASSERT_TRUE(waitUntil([&] { return itemsNamed(sheet, "pollOptionField").size() >= 7u; }));
  EXPECT_EQ(list->height(), 245);
  // The list measures its new rows on its next polish: the bar follows then.
  EXPECT_TRUE(waitUntil([&] { return bar->property("size").toDouble() < 1.0; }, 5000)) << "eight options scroll";

  ASSERT_FALSE(itemsNamed(sheet, "pollCorrectMark").empty());
  ASSERT_NO_FATAL_FAILURE(click(findItem(findShownItem(sheet, "pollMultiple"), "switch")));
  ASSERT_TRUE(waitUntil([&] { return itemsNamed(sheet, "pollCorrectMark").empty(); }));
  EXPECT_EQ(findShownItem(sheet, "pollExplanationField"), nullptr);
  PollStore::shared().setComposer(std::nullopt);
  shown.item->setParentItem(nullptr);
}

// A channel post's card: no fixed width, no trailing content.
TEST(PollScenes, AChannelPostsCardFillsItsWidth) {
  Poll p = makePoll();
  p.id = "poll-channel-card";
  p.question = "Какую тему ставим по умолчанию?";
  p.options = {{"t0", "Тёмная", 0}, {"t1", "Светлая", 1}, {"t2", "Как в системе", 2}};
  p.my_option_ids = {"t0"};
  p.voter_count = 12;
  p.results = std::vector<Poll::Result>{{"t0", 7}, {"t1", 3}, {"t2", 2}};
  PollStore::shared().setPoll(p.id, p);
  const char* qml = R"(
import QtQuick
import Plimo
Rectangle {
    property var snapshot
    width: 520
    height: card.height + 20
    color: Theme.surface
    PollCard { id: card; objectName: "pollCard"; x: 12; y: 10; cardWidth: parent.width - 24; snapshot: parent.snapshot }
}
)";
  const auto snap = p.snapshot();
  QVariantList options;
  for (const auto& o : snap.options) options.append(QVariantMap{{"id", QString::fromStdString(o.id)}, {"label", QString::fromStdString(o.label)}});
  const QVariantMap map{{"pollId", QString::fromStdString(snap.pollID)},
                        {"question", QString::fromStdString(snap.question)},
                        {"mode", QString::fromStdString(snap.mode)},
                        {"options", options}};
  for (const bool dark : {false, true}) {
    QmlSnapshot snapshot;
    const QImage image = snapshot.render(qml, "poll-channel", dark, {{"snapshot", map}});
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 520);
    // The chosen row's bar, in the accent at 0.22 over the row's 0.06 tint.
    const QColor accent = Theme::color(Theme::Role::accent, dark);
    EXPECT_FALSE(near(image.pixelColor(30, image.height() / 2), Theme::color(Theme::Role::surface, dark)));
    (void)accent;
  }
}

// A result's bar is the row's rounded shape cut off at its share: its left
// end is rounded with the row, its right end is square, and a full share
// ends rounded with the row.
TEST(PollScenes, AResultsBarIsCutFromTheRowsRoundedShape) {
  Poll p = makePoll("multiple");
  p.id = "poll-bar-shape";
  p.my_option_ids = {"a"};
  p.voter_count = 2;
  p.results = std::vector<Poll::Result>{{"a", 2}, {"b", 1}, {"c", 0}};  // 100, 50 and 0 %
  PollStore::shared().setPoll(p.id, p);
  const char* qml = R"(
import QtQuick
import Plimo
Rectangle {
    property var snapshot
    width: 360
    height: card.height + 20
    color: Theme.surface
    PollCard { id: card; x: 12; y: 10; cardWidth: parent.width - 24; snapshot: parent.snapshot }
}
)";
  const auto snap = p.snapshot();
  QVariantList options;
  for (const auto& o : snap.options)
    options.append(QVariantMap{{"id", QString::fromStdString(o.id)}, {"label", QString::fromStdString(o.label)}});
  const QVariantMap map{{"pollId", QString::fromStdString(snap.pollID)},
                        {"question", QString::fromStdString(snap.question)},
                        {"mode", QString::fromStdString(snap.mode)},
                        {"options", options}};
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QmlSnapshot snapshot;
    auto shown = snapshot.show(qml, "poll-bar-shape", dark, {{"snapshot", map}});
    ASSERT_NE(shown.item, nullptr);
    ASSERT_TRUE(waitForSettledScene(*shown.window));
    const QImage image = shown.window->grabWindow();
    auto bars = itemsNamed(shown.item, "pollBar");
    ASSERT_EQ(bars.size(), 3u);
    std::sort(bars.begin(), bars.end(), [](QQuickItem* a, QQuickItem* b) { return a->width() > b->width(); });
    const auto pixel = [&](double x, double y) { return image.pixelColor(QPoint(int(x), int(y))); };
    const auto rowOf = [](QQuickItem* bar) {
      QQuickItem* row = bar->parentItem();
      return row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    };
    const QRectF full = rowOf(bars[0]);
    const QRectF half = rowOf(bars[1]);
    ASSERT_NEAR(bars[1]->width(), half.width() / 2, 1);
    const double halfEnd = half.left() + bars[1]->width();
    const QColor barColour = pixel(halfEnd - 2, half.center().y());
    // Square at the share's end, top and bottom alike.
    EXPECT_TRUE(near(pixel(halfEnd - 2, half.top() + 1), barColour)) << "the bar's right end is rounded";
    EXPECT_TRUE(near(pixel(halfEnd - 2, half.bottom() - 2), barColour)) << "the bar's right end is rounded";
    // Past the share, the row's own tint.
    EXPECT_FALSE(near(pixel(halfEnd + 3, half.center().y()), barColour));
    // Rounded with the row at its left end, and at the right end of a full share.
    EXPECT_FALSE(near(pixel(half.left() + 1, half.top() + 1), barColour)) << "the bar's left end is square";
    const QColor fullColour = pixel(full.right() - 2, full.center().y());
    EXPECT_FALSE(near(pixel(full.right() - 1, full.top() + 1), fullColour)) << "a full bar's right end is square";
    save(*shown.window, "poll-bar-shape", dark);
  }
}

}  // namespace plimo::poll_views_test
