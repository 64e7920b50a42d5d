// Hostile text from the other side, in the signed-in window on the test
// server: the local contact's phone sends what a peer may send, and the user
// opens, scrolls and closes the chat with the mouse and the keyboard.
//
// - A 100,000-character message shows its start with «Показать полностью»;
//   asked for, the whole text shows inside the bubble in a list of its own.
// - 20,000 characters of accents, joiners and zero-width spaces stay inside
//   their bubble: not one pixel of them lands outside it.
// - Names and texts with right-to-left overrides: what the bubble, the chat
//   list and the desktop notification show.
// - A file sent without a name, or with a blank one, is called «Файл».

#include "../E2E/Support/WindowApp.h"
#include "../UI/Support/FakeNotificationServer.h"
#include "../UI/Support/PrivateBus.h"
#include "Harness/Await.h"
#include "LocalWorld/LocalWorld.h"
#include "PlimoMac/Platform/NotificationManager.h"
#include "PlimoModels/ShownText.h"
#include "PlimoModels/UnicodeText.h"
#include "TestMain/TestPaths.h"

#include <QClipboard>
#include <QImage>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace plimo;
using namespace plimo::test;

namespace {

const std::string kRLO = "\u202E";

// The user's window signed in on the test server, with the local contact
// able to write to it; notifications go to a service of our own.
class HostileText : public ::testing::Test {
 protected:
  void start(LocalWorldPeople people = {}) {
    world = std::make_unique<LocalWorld>(server, people);
    await(world->seed());
    const TestDevice computer = server.createDevice(world->people().userId);
    if (!bus.address().isEmpty()) {
      service = std::make_unique<FakeNotificationServer>(bus.connect("service"), QStringList{"body", "actions"});
      desktop = std::make_unique<DesktopNotifications>(bus.connect("app"));
      notifications = std::make_unique<NotificationManager>(*desktop);
      notifications->requestAuthorization();
    }
    app = std::make_unique<WindowApp>(server, folder, computer, QSize(1180, 760), [this](AppEnvironment& env) {
      env.notifications = notifications.get();
    });
    ASSERT_NE(app->window, nullptr);
    app->window->show();
    ASSERT_TRUE(waitUntil([&] { return app->window->isExposed() && app->item("sidebar"); }, 15000));
    // A message reaches only the devices whose keys are published.
    ASSERT_TRUE(server.keysPublished(computer.deviceId));
  }

  // The contact sends `payload`; returns the id the window gives it once it
  // is the chat's newest message (what its row shows, open or not).
  std::string receive(const MessagePayload& payload) {
    const auto newestID = [&]() -> std::optional<MessageID> {
      const ChatMessage* newest = app->state->messageState()->lastMessage(chat());
      return newest ? std::optional<MessageID>(newest->id) : std::nullopt;
    };
    const std::optional<MessageID> before = newestID();
    await(world->contact().sendAsUser(world->people().userId, payload));
    EXPECT_TRUE(waitUntil([&] { return newestID() && newestID() != before; }, 20000));
    const auto now = newestID();
    return now ? now->rawValue() : std::string();
  }

  ThreadID chat() const { return ThreadID("peer:" + world->people().contactId); }
  QString chatRow() const { return QString::fromStdString("row-" + chat().rawValue()); }

  // Opens the chat with a click on its row in the list.
  void openChat() {
    ASSERT_TRUE(app->clickWhenStill(chatRow()));
    ASSERT_TRUE(waitUntil([&] { return app->shown("messageList") != nullptr; }, 10000));
  }

  // The row of a message in the open chat, once it is laid out.
  QQuickItem* messageRow(const std::string& id) {
    QQuickItem* row = nullptr;
    waitUntil([&] { return (row = app->shown(QString::fromStdString("row-" + id))) != nullptr; }, 10000);
    return row;
  }

  void closeChat() {
    app->window->requestActivate();
    QTest::keyClick(app->window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return app->shown("messageList") == nullptr; }, 10000));
    EXPECT_FALSE(app->state->navigation()->selectedThreadID());
  }

  // Turns of a touchpad over `over`: 120 pixels each, up for positive
  // steps. Over the message list they turn in its right margin, beside the
  // rows, so that no row takes the pointer for a hover.
  void wheel(QQuickItem* over, int steps) {
    const bool margin = over->objectName() == QStringLiteral("messageList");
    const QPointF at = over->mapToScene(QPointF(margin ? over->width() - 12 : over->width() / 2, over->height() / 2));
    for (int i = 0; i < std::abs(steps); ++i) {
      const QPoint delta(0, steps > 0 ? 120 : -120);
      QWheelEvent event(at, app->window->mapToGlobal(at.toPoint()), delta, delta, Qt::NoButton, Qt::NoModifier,
                        i == 0 ? Qt::ScrollBegin : Qt::ScrollUpdate, false);
      QGuiApplication::sendEvent(app->window, &event);
      spin(30);
    }
  }

  PrivateBus bus;
  TestServer server;
  QTemporaryDir folder{outputDir() + QStringLiteral("/faults-XXXXXX")};
  std::unique_ptr<LocalWorld> world;
  std::unique_ptr<FakeNotificationServer> service;
  std::unique_ptr<DesktopNotifications> desktop;
  std::unique_ptr<NotificationManager> notifications;
  std::unique_ptr<WindowApp> app;
};

QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

bool contains(const QRectF& outer, const QRectF& inner) { return outer.adjusted(-0.5, -0.5, 0.5, 0.5).contains(inner); }

// What the text item of a bubble draws: its document, as plain text.
QString drawnText(QQuickItem* bubbleText) {
  QQuickItem* edit = findItem(bubbleText, QStringLiteral("richText"));
  return edit ? edit->property("text").toString() : QString();
}

// Pixels of `area` outside every one of `bubbles` (each widened by `margin`
// for antialiasing) that differ from the colour at `background`.
int pixelsOutside(const QImage& shot, QRectF area, const std::vector<QRectF>& bubbles, QPoint background, qreal dpr,
                  int margin = 2) {
  const QColor ground = shot.pixelColor(background * dpr);
  const auto device = [dpr](QRectF r) { return QRectF(r.topLeft() * dpr, r.size() * dpr).toAlignedRect(); };
  const QRect a = device(area) & shot.rect();
  std::vector<QRect> skip;
  for (const QRectF& bubble : bubbles) skip.push_back(device(bubble).adjusted(-margin, -margin, margin, margin));
  int count = 0;
  for (int y = a.top(); y <= a.bottom(); ++y)
    for (int x = a.left(); x <= a.right(); ++x) {
      if (std::any_of(skip.begin(), skip.end(), [&](const QRect& r) { return r.contains(x, y); })) continue;
      const QColor c = shot.pixelColor(x, y);
      if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) >
          24)
        ++count;
    }
  return count;
}

std::string longText() {
  std::string text;
  for (int line = 0; text.size() < 100000; ++line)
    text += "Строка " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog.\n";
  // Cyrillic letters take two bytes: trim to 100,000 characters, not bytes.
  const std::u32string characters = codePoints(text).substr(0, 100000);
  return fromCodePoints(characters);
}

// 20,000 code points: letters under towers of accents above and below,
// joined by zero-width joiners and parted by zero-width spaces.
std::string combiningStorm() {
  std::u32string text;
  for (int i = 0; text.size() < 20000; ++i) {
    text += U'a';
    for (int k = 0; k < 24; ++k) text += static_cast<char32_t>(0x0300 + (i + k) % 0x15);  // above
    text += U'\u200D';
    for (int k = 0; k < 24; ++k) text += static_cast<char32_t>(0x0316 + (i + k) % 0x1E);  // below
    text += U'\u200B';
  }
  return fromCodePoints(text.substr(0, 20000));
}

MessagePayload fileNamed(const std::string& name) {
  MessagePayload payload = MessagePayload::text(name);
  payload.kind = PayloadKind::file;
  payload.media = MediaPayload{.id = "blob-hostile",
                               .key = Bytes(32, 7),
                               .iv = Bytes(12, 9),
                               .mime = "application/octet-stream",
                               .byteSize = 48 * 1024};
  return payload;
}

// A photo from the contact with `caption`; its picture is on no server, so
// the bubble shows its placeholder.
MessagePayload photoCaptioned(const std::string& caption) {
  MessagePayload payload = MessagePayload::text("");
  payload.kind = PayloadKind::image;
  payload.caption = caption;
  payload.media = MediaPayload{.id = "blob-photo",
                               .key = Bytes(32, 7),
                               .iv = Bytes(12, 9),
                               .mime = "image/jpeg",
                               .byteSize = 64 * 1024,
                               .width = 1200,
                               .height = 900};
  return payload;
}

}  // namespace

TEST_F(HostileText, AHundredThousandCharactersShowInPartAndTheWholeTextScrollsInsideTheBubble) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Some talk before it, so the chat is taller than the window.
  const std::string greeting = receive(MessagePayload::text("Привет! Есть минутка?"));
  for (int i = 1; i <= 12; ++i) receive(MessagePayload::text("Сообщение " + std::to_string(i)));
  receive(MessagePayload::text("Сейчас пришлю длинный текст"));
  const std::string text = longText();
  const std::string huge = receive(MessagePayload::text(text));
  ASSERT_FALSE(huge.empty());

  // The chat list shows the start of it, on one line.
  ASSERT_TRUE(waitUntil([&] { return app->text("rowPreview").starts_with("Строка 0: the quick"); }));
  EXPECT_LT(QString::fromStdString(app->text("rowPreview")).size(), 300);

  ASSERT_NO_FATAL_FAILURE(openChat());
  QQuickItem* row = messageRow(huge);
  ASSERT_NE(row, nullptr);
  QQuickItem* bubble = findShownItem(row, QStringLiteral("content"));
  QQuickItem* body = nullptr;
  QQuickItem* more = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    body = findShownItem(row, QStringLiteral("bubbleText"));
    more = findShownItem(row, QStringLiteral("showWholeText"));
    return body && more;
  }));
  // Only the start is laid out: the document holds a bubble's worth.
  const QString drawn = drawnText(body);
  EXPECT_TRUE(drawn.startsWith(QStringLiteral("Строка 0: the quick brown fox")));
  EXPECT_GT(drawn.size(), static_cast<qsizetype>(shown::kBubble.characters * 4 / 5));
  EXPECT_LT(drawn.size(), static_cast<qsizetype>(shown::kBubble.utf16Units + 40));
  EXPECT_TRUE(drawn.trimmed().endsWith(QStringLiteral("…")));
  EXPECT_EQ(more->property("text").toString(), QStringLiteral("Показать полностью"));
  // Text and link lie inside the bubble, the bubble inside the list.
  EXPECT_TRUE(contains(sceneRect(bubble), sceneRect(body)));
  EXPECT_TRUE(contains(sceneRect(bubble), sceneRect(more)));
  EXPECT_TRUE(contains(sceneRect(app->shown("messageList")).adjusted(0, -1e6, 0, 1e6), sceneRect(bubble)));
  app->window->grabWindow().save(outputDir() + "/faults-long-text.png");

  // The list scrolls with the wheel, up to the greeting and back down.
  QQuickItem* list = app->shown("messageList");
  const double bottom = list->property("contentY").toDouble();
  wheel(list, 20);
  ASSERT_TRUE(waitUntil([&] { return list->property("contentY").toDouble() < bottom - 100; }));
  EXPECT_NE(messageRow(greeting), nullptr);
  wheel(list, -40);
  ASSERT_TRUE(waitUntil([&] { return list->property("contentY").toDouble() >= bottom - 1; }));

  // The whole text: a list of its pieces inside the bubble, at most most of
  // the window high, that scrolls on its own to the last line.
  row = messageRow(huge);
  ASSERT_NE(row, nullptr);
  more = findShownItem(row, QStringLiteral("showWholeText"));
  ASSERT_NE(more, nullptr);
  app->click(more);
  QQuickItem* whole = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (whole = findShownItem(row, QStringLiteral("wholeText"))) != nullptr; }));
  EXPECT_EQ(findShownItem(row, QStringLiteral("showWholeText")), nullptr);
  EXPECT_GT(whole->property("count").toInt(), 50);
  EXPECT_LE(whole->height(), app->window->height() * 0.6 + 1);
  bubble = findShownItem(row, QStringLiteral("content"));
  // Laid out (taller inside than the room it has), and back in sight once
  // the chat settled around the shorter row.
  ASSERT_TRUE(waitUntil([&] {
    return whole->property("contentHeight").toDouble() > whole->height() + 1000 &&
           contains(sceneRect(list), sceneRect(whole));
  }));
  EXPECT_TRUE(contains(sceneRect(bubble), sceneRect(whole)));
  app->window->grabWindow().save(outputDir() + "/faults-long-text-whole.png");
  // Further down, the pieces in sight hold the text's later lines: the user
  // turns the wheel until line 100 comes into sight.
  const auto inSight = [&](const QString& line) {
    const QRectF shownPart = sceneRect(whole);
    for (QQuickItem* piece : whole->property("contentItem").value<QQuickItem*>()->childItems())
      if (piece->isVisible() && sceneRect(piece).intersects(shownPart) && drawnText(piece).contains(line)) return true;
    return false;
  };
  const double top = whole->property("contentY").toDouble();
  for (int turn = 0; turn < 40 && !inSight(QStringLiteral("Строка 100:")); ++turn) wheel(whole, -3);
  ASSERT_TRUE(waitUntil([&] { return inSight(QStringLiteral("Строка 100:")); }));
  EXPECT_GT(whole->property("contentY").toDouble(), top + 500);
  EXPECT_FALSE(inSight(QStringLiteral("Строка 0:")));
  // The last piece ends where the text ends.
  const QStringList pieces = whole->property("model").toStringList();
  ASSERT_FALSE(pieces.isEmpty());
  // (A line break at the very end is the end of the last piece.)
  EXPECT_TRUE(pieces.back().endsWith(QString::fromStdString(text).trimmed().right(30)));
  app->window->grabWindow().save(outputDir() + "/faults-long-text-scrolled.png");

  ASSERT_NO_FATAL_FAILURE(closeChat());
}

// A photo's caption follows the rules of a message text: overrides dropped,
// accents capped, only the start laid out with «Показать полностью», and the
// whole caption inside the bubble once asked for.
TEST_F(HostileText, ALongHostileCaptionShowsInPartUnderItsPhoto) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::string caption = "invoice" + kRLO + "gpj.exe a\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308\u0309\u030A\u030B\u030C\n";
  caption += longText();
  const std::string photo = receive(photoCaptioned(caption));
  ASSERT_FALSE(photo.empty());
  ASSERT_NO_FATAL_FAILURE(openChat());

  QQuickItem* row = messageRow(photo);
  ASSERT_NE(row, nullptr);
  QQuickItem* bubble = nullptr;
  QQuickItem* body = nullptr;
  QQuickItem* more = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    bubble = findShownItem(row, QStringLiteral("content"));
    body = findShownItem(row, QStringLiteral("bubbleText"));
    more = findShownItem(row, QStringLiteral("showWholeText"));
    return bubble && body && more && findShownItem(row, QStringLiteral("picture"));
  }));
  const QString drawn = drawnText(body);
  // "a" keeps eight of its twelve accents; the override is gone.
  EXPECT_TRUE(drawn.startsWith(QString::fromStdString("invoicegpj.exe a\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308\n")))
      << drawn.left(40).toStdString();
  EXPECT_LT(drawn.size(), static_cast<qsizetype>(shown::kBubble.utf16Units + 40));
  EXPECT_TRUE(drawn.trimmed().endsWith(QStringLiteral("…")));
  EXPECT_EQ(more->property("text").toString(), QStringLiteral("Показать полностью"));
  EXPECT_TRUE(contains(sceneRect(bubble), sceneRect(body)));
  EXPECT_TRUE(contains(sceneRect(bubble), sceneRect(more)));
  app->window->grabWindow().save(outputDir() + "/faults-long-caption.png");

  app->click(more);
  QQuickItem* whole = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (whole = findShownItem(row, QStringLiteral("wholeText"))) != nullptr; }));
  EXPECT_EQ(findShownItem(row, QStringLiteral("showWholeText")), nullptr);
  EXPECT_GT(whole->property("count").toInt(), 50);
  const QStringList pieces = whole->property("model").toStringList();
  ASSERT_FALSE(pieces.isEmpty());
  EXPECT_FALSE(pieces.front().contains(QChar(0x202E)));
  EXPECT_TRUE(pieces.back().endsWith(QString::fromStdString(caption).trimmed().right(30)));
  bubble = findShownItem(row, QStringLiteral("content"));
  // The photo and the list together may be taller than the chat: the list
  // is in sight, inside its bubble, and laid out taller than its room.
  ASSERT_TRUE(waitUntil([&] {
    return whole->property("contentHeight").toDouble() > whole->height() + 1000 &&
           sceneRect(app->shown("messageList")).intersects(sceneRect(whole));
  }));
  EXPECT_TRUE(contains(sceneRect(bubble), sceneRect(whole)));
  app->window->grabWindow().save(outputDir() + "/faults-long-caption-whole.png");
  ASSERT_NO_FATAL_FAILURE(closeChat());
}

TEST_F(HostileText, ACombiningStormStaysInsideItsBubble) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string before = receive(MessagePayload::text("До бури"));
  const std::string storm = receive(MessagePayload::text(combiningStorm()));
  const std::string after = receive(MessagePayload::text("После бури"));
  ASSERT_NO_FATAL_FAILURE(openChat());

  QQuickItem* row = messageRow(storm);
  ASSERT_NE(row, nullptr);
  QQuickItem* bubble = findShownItem(row, QStringLiteral("content"));
  QQuickItem* body = findShownItem(row, QStringLiteral("bubbleText"));
  ASSERT_NE(bubble, nullptr);
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->clip());
  EXPECT_TRUE(contains(sceneRect(bubble), sceneRect(body)));
  // No letter keeps more than eight accents.
  int most = 0;
  for (const std::string& character : graphemes(drawnText(body).toStdString())) {
    int marks = 0;
    for (const char32_t c : codePoints(character)) {
      const QChar::Category category = QChar::category(c);
      marks += category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ? 1 : 0;
    }
    most = std::max(most, marks);
  }
  EXPECT_GT(most, 0);
  EXPECT_LE(most, 8);

  // Not a pixel of the storm outside its bubble: its row is the list's
  // background everywhere else, at the bottom of the chat (with the newest
  // message under it) and scrolled up to the message before it.
  QQuickItem* list = app->shown("messageList");
  // From the top of the message before (or of the list) to the bottom of
  // the message after (or of the list), all but the three bubbles.
  const auto nothingOutside = [&](const char* shotName) {
    if (app->shown("hoverToolbar")) return -2;  // a hover toolbar would count as drawn outside
    const QImage shot = app->window->grabWindow();
    shot.save(outputDir() + "/" + shotName);
    const QRectF shownList = sceneRect(list);
    QRectF area = sceneRect(row);
    std::vector<QRectF> bubbles;
    for (const std::string& id : {before, storm, after}) {
      QQuickItem* shownRow = app->shown(QString::fromStdString("row-" + id));
      if (!shownRow) continue;
      area |= sceneRect(shownRow);
      bubbles.push_back(sceneRect(findShownItem(shownRow, QStringLiteral("content"))));
    }
    area = QRectF(shownList.left(), area.top(), shownList.width() - 14, area.height()) & shownList;
    const QPoint ground(static_cast<int>(shownList.right()) - 40, static_cast<int>(area.center().y()));
    return pixelsOutside(shot, area, bubbles, ground, app->window->devicePixelRatio());
  };
  QQuickItem* next = messageRow(after);
  ASSERT_NE(next, nullptr);
  EXPECT_GE(sceneRect(next).top(), sceneRect(bubble).bottom());
  EXPECT_EQ(nothingOutside("faults-storm.png"), 0);

  wheel(list, 8);
  QQuickItem* previous = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (previous = app->shown(QString::fromStdString("row-" + before))) != nullptr; }));
  spin(200);
  EXPECT_LE(sceneRect(previous).bottom(), sceneRect(bubble).top());
  EXPECT_EQ(nothingOutside("faults-storm-top.png"), 0);

  // It scrolls back down and closes like any chat.
  wheel(list, -8);
  ASSERT_TRUE(waitUntil([&] { return app->shown(QString::fromStdString("row-" + after)) != nullptr; }));
  ASSERT_NO_FATAL_FAILURE(closeChat());
}

TEST_F(HostileText, RightToLeftOverridesCannotDisguiseNamesOrTexts) {
  // The contact's own name carries an override too.
  LocalWorldPeople people;
  people.contactName = "Анна" + kRLO + "gpj.exe";
  ASSERT_NO_FATAL_FAILURE(start(people));
  if (!service) GTEST_SKIP() << "dbus-daemon is not available";

  struct Row {
    const char* what;
    MessagePayload payload;
    std::string bubble;        // the text or file name the bubble draws
    std::string typeLabel;     // a file's type label; empty for a text
    std::string preview;       // the chat list's preview line
    std::string notification;  // the notification's body
  };
  const std::vector<Row> rows = {
      {"text", MessagePayload::text("invoice" + kRLO + "gpj.exe"), "invoicegpj.exe", "", "invoicegpj.exe",
       "invoicegpj.exe"},
      {"file", fileNamed("invoice" + kRLO + "gpj.exe"), "invoicegpj.exe", "EXE", "invoicegpj.exe", "invoicegpj.exe"},
      {"file with isolates and marks", fileNamed("отчёт\u2067\u200Ffdp\u200F.\u200Fexe\u2069"), "отчётfdp.exe", "EXE",
       "отчётfdp.exe", "отчётfdp.exe"},
      {"text with an embedding, a mark kept", MessagePayload::text("Счёт \u202Bфайл.exe\u202C от \u200Fשלום, спасибо"),
       "Счёт файл.exe от \u200Fשלום, спасибо", "", "Счёт файл.exe от \u200Fשלום, спасибо",
       "Счёт файл.exe от \u200Fשלום, спасибо"},
  };

  // With the chat closed, each message is announced and previewed.
  std::vector<std::string> ids;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::size_t notified = service->notified().size();
    ids.push_back(receive(r.payload));
    ASSERT_TRUE(waitUntil([&] { return service->notified().size() > notified; }, 10000));
    const auto& notice = service->notified().back();
    EXPECT_EQ(notice.summary.toStdString(), "Аннаgpj.exe");
    EXPECT_EQ(notice.body.toStdString(), r.notification);
    EXPECT_TRUE(waitUntil([&] { return app->text("rowPreview") == r.preview; })) << app->text("rowPreview");
  }
  QQuickItem* listed = app->shown(chatRow());
  ASSERT_NE(listed, nullptr);
  QQuickItem* title = nullptr;
  for (QQuickItem* item : listed->findChildren<QQuickItem*>())
    if (item->property("text").toString() == QStringLiteral("Аннаgpj.exe")) title = item;
  EXPECT_NE(title, nullptr) << "the chat list names the contact without the override";

  // In the chat, each bubble draws the text or name as it really is.
  ASSERT_NO_FATAL_FAILURE(openChat());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    QQuickItem* row = messageRow(ids[i]);
    ASSERT_NE(row, nullptr);
    if (rows[i].typeLabel.empty()) {
      QQuickItem* body = findShownItem(row, QStringLiteral("bubbleText"));
      ASSERT_NE(body, nullptr);
      EXPECT_TRUE(drawnText(body).startsWith(QString::fromStdString(rows[i].bubble))) << drawnText(body).toStdString();
      EXPECT_FALSE(drawnText(body).contains(QChar(0x202E)));
    } else {
      QQuickItem* name = findShownItem(row, QStringLiteral("fileName"));
      QQuickItem* label = findShownItem(row, QStringLiteral("typeLabel"));
      ASSERT_NE(name, nullptr);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(name->property("text").toString().toStdString(), rows[i].bubble);
      EXPECT_EQ(label->property("text").toString().toStdString(), rows[i].typeLabel);
    }
  }
  EXPECT_EQ(app->text("headerTitle"), "Аннаgpj.exe");
  app->window->grabWindow().save(outputDir() + "/faults-hostile-names.png");
  ASSERT_NO_FATAL_FAILURE(closeChat());
}

TEST_F(HostileText, AFileWithoutANameIsCalledFile) {
  ASSERT_NO_FATAL_FAILURE(start());
  const struct {
    const char* what;
    std::string name;
  } files[] = {{"no name", ""}, {"a blank name", " \t "}};

  std::vector<std::string> ids;
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    const std::size_t notified = service ? service->notified().size() : 0;
    ids.push_back(receive(fileNamed(f.name)));
    EXPECT_TRUE(waitUntil([&] { return app->text("rowPreview") == "Файл"; })) << app->text("rowPreview");
    if (service) {
      ASSERT_TRUE(waitUntil([&] { return service->notified().size() > notified; }, 10000));
      EXPECT_EQ(service->notified().back().body.toStdString(), "Файл");
    }
  }

  ASSERT_NO_FATAL_FAILURE(openChat());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(files[i].what);
    QQuickItem* row = messageRow(ids[i]);
    ASSERT_NE(row, nullptr);
    QQuickItem* name = findShownItem(row, QStringLiteral("fileName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("text").toString().toStdString(), "Файл");
  }
  app->window->grabWindow().save(outputDir() + "/faults-nameless-file.png");
  ASSERT_NO_FATAL_FAILURE(closeChat());
}

TEST_F(HostileText, ATextOverTheLimitStaysInTheComposerWithANotice) {
  ASSERT_NO_FATAL_FAILURE(start());
  receive(MessagePayload::text("Пришли мне свой текст"));
  ASSERT_NO_FATAL_FAILURE(openChat());
  QQuickItem* input = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (input = app->shown("composerText")) != nullptr; }));
  app->window->requestActivate();
  app->click(input);
  ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }));

  // 5,000 characters pasted: kept in the composer, with the reason it
  // cannot go, and neither the button nor Return sends it.
  std::string pasted;
  while (graphemeCount(pasted) < 5000) pasted += "слово ";
  pasted = fromCodePoints(codePoints(pasted).substr(0, 5000));
  QGuiApplication::clipboard()->setText(QString::fromStdString(pasted));
  QTest::keyClick(app->window, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return app->shown("draftNotice") != nullptr; }));
  EXPECT_EQ(app->text("draftNotice"),
            "Сообщение длиннее 4096 символов (сейчас 5000). Сократите его или разделите на несколько.");
  QQuickItem* send = app->shown("sendButton");
  ASSERT_NE(send, nullptr);
  EXPECT_FALSE(send->isEnabled());
  app->window->grabWindow().save(outputDir() + "/faults-composer-limit.png");
  const std::size_t before = app->state->messageState()->messages(chat()).size();
  app->click(send);
  QTest::keyClick(app->window, Qt::Key_Return);
  EXPECT_EQ(app->state->messageState()->messages(chat()).size(), before);
  EXPECT_EQ(input->property("text").toString().size(), QString::fromStdString(pasted).size());

  // Shortened to the limit, it goes.
  QTest::keyClick(app->window, Qt::Key_A, Qt::ControlModifier);
  const std::string fits = fromCodePoints(codePoints(pasted).substr(0, 4096));
  QGuiApplication::clipboard()->setText(QString::fromStdString(fits));
  QTest::keyClick(app->window, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return app->shown("draftNotice") == nullptr && send->isEnabled(); }));
  QTest::keyClick(app->window, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return app->state->messageState()->messages(chat()).size() == before + 1; }));
  ASSERT_TRUE(waitUntil([&] {
    await(world->contact().receive());
    for (const MessagePayload& payload : world->payloadsFromUser())
      if (payload.body == trimmed(fits, TrimSet::whitespacesAndNewlines)) return true;
    return false;
  }, 20000));
}
