// Message rows on their own, from the real QML over the real message list:
// the demo chats laid out as a conversation would lay them out (runs, the
// group's names and avatars, replies, edited, failed, big emoji, a sticker,
// media bubbles, a long text at the cap), in light and dark, with the
// colours and sizes the bubbles promise checked on the pictures.

#include "Harness/Await.h"
#include "Support/ItemSearch.h"
#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Demo/MockPeople.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Bubbles/BubbleShape.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTcpServer>
#include <QTextDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace plimo::test::rowshots {

using namespace MockPeople;

MockTime screenshotTime() {
  const QTimeZone zone("Europe/Moscow");
  return MockTime(QDateTime(QDate(2026, 9, 29), QTime(16, 0), zone), zone);
}

// The conversation's run rule, enough for laying rows out here: same side,
// same sender, same day and under five minutes apart.
bool sameRun(const ChatMessage& a, const ChatMessage& b) {
  const QTimeZone zone("Europe/Moscow");
  const auto day = [&](const ChatMessage& m) {
    return QDateTime::fromMSecsSinceEpoch(m.sentAt.unixMilliseconds(), zone).date();
  };
  return a.isMine == b.isMine && a.senderID == b.senderID && day(a) == day(b) &&
         std::abs(b.sentAt.timeIntervalSince(a.sentAt)) < 300;
}

QVariantList runsOf(const std::vector<ChatMessage>& messages) {
  QVariantList runs;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const bool first = i == 0 || !sameRun(messages[i - 1], messages[i]);
    const bool last = i + 1 == messages.size() || !sameRun(messages[i], messages[i + 1]);
    runs.push_back(QVariantList{first, last});
  }
  return runs;
}

// Rows of one thread, 8 points above each run's first row and 1 above and
// below every row, in a list 760 points wide (the cap stays at 440).
constexpr const char* kConversation = R"(
import QtQuick
import Plimo

Item {
    id: root
    property var messages
    property var runs: []
    property bool isGroup: false
    property var appState
    implicitWidth: 760
    implicitHeight: column.height + 24

    Column {
        id: column
        x: 16
        y: 12
        width: root.width - 32
        Repeater {
            model: root.messages
            delegate: Item {
                required property var model
                required property int index
                readonly property var run: root.runs[index] || [true, true]
                width: column.width
                height: row.height + 2 + (run[0] ? 8 : 0)
                MessageRow {
                    id: row
                    objectName: "row-" + parent.model.messageId
                    y: 1 + (parent.run[0] ? 8 : 0)
                    width: parent.width
                    message: parent.model
                    runFirst: parent.run[0]
                    runLast: parent.run[1]
                    isGroup: root.isGroup
                    appState: root.appState
                }
            }
        }
    }
}
)";

class MessageRowScreenshots : public ::testing::TestWithParam<bool> {
 protected:
  MessageRowScreenshots() {
    AppState& s = view.state();
    s.session()->setIsPaired(true);
    s.chatList()->setThreads(MockData::threads(time));
    s.names()->setKnownNames({{std::string(admin.id), std::string(admin.name)},
                              {std::string(designer.id), std::string(designer.name)},
                              {std::string(lead.id), std::string(lead.name)},
                              {std::string(spammer.id), std::string(spammer.name)}});
  }

  // The main demo chat with what it lacks for a full picture: a reply to the
  // user's own message, emoji in a text, big emoji, a sticker and a long
  // text that wraps at the cap.
  std::vector<ChatMessage> directChat() const {
    std::vector<ChatMessage> out = MockData::messages(ThreadID(lead.chat()), time, false);
    const std::string chat = lead.chat();
    auto answer = mock::message("d-answer", chat, lead.id, MessageKind::text,
                                "Да, так лучше 👍 Полупрозрачная панель читается легче", time.at(14, 13),
                                DeliveryState::sent);
    answer.replyToID = "d-2";
    answer.replyPreview = "Отправлю вечером, после созвона";
    out.insert(out.begin() + 5, answer);
    auto big = mock::message("d-big", chat, lead.id, MessageKind::text, "🔥👍", time.at(14, 20), DeliveryState::sent);
    out.insert(out.begin() + 6, big);
    auto sticker = MockData::stickerMessages(time).front();
    sticker.id = MessageID("d-sticker");
    sticker.threadID = ThreadID(chat);
    sticker.sentAt = time.at(14, 22);
    out.insert(out.begin() + 7, sticker);
    auto longText = mock::own("d-long", chat, MessageKind::text,
                              "Собрал замечания по новой версии: боковая панель стала заметно спокойнее, но в тёмной "
                              "теме разделители почти не видны, а у пузырей с ответом цитата прижата к краю. "
                              "Предлагаю добавить отступ и поднять контраст линии — пришлю макет до пятницы.",
                              time.at(14, 25), DeliveryState::delivered);
    out.insert(out.begin() + 8, longText);
    return out;
  }

  // The team group: a run of three from one member, the administrator's
  // message after it, the user's own, and a lone message of a member with a
  // custom title.
  std::vector<ChatMessage> groupChat() const {
    const std::string chat(teamChat);
    std::vector<ChatMessage> out;
    const auto from = [&](const char* id, const Person& p, const char* body, int h, int m) {
      out.push_back(mock::message(id, chat, p.id, MessageKind::text, body, time.at(h, m), DeliveryState::sent));
    };
    from("g-1", designer, "История подтянулась из облачной копии на обоих маках", 13, 50);
    from("g-2", designer, "За пару секунд, даже с фотографиями", 13, 51);
    from("g-3", designer, "Красота 😍", 13, 52);
    from("g-4", admin, "Всем привет! Вышла сборка 0.13.5 — теперь Mac подключается как отдельное устройство", 14, 1);
    out.push_back(mock::own("g-5", chat, MessageKind::text, "Отлично, ставлю", time.at(14, 6), DeliveryState::read));
    auto reply = mock::message("g-6", chat, spammer.id, MessageKind::text, "Пиши в личку", time.at(14, 7),
                               DeliveryState::sent);
    reply.replyToID = "g-5";
    reply.replyPreview = "Отлично, ставлю";
    out.push_back(reply);
    auto photo = mock::message("g-7", chat, admin.id, MessageKind::image, "", time.at(14, 9), DeliveryState::sent);
    photo.media = mock::media("mock-photo", "image/png");
    out.push_back(photo);
    auto poll = mock::message("g-8", chat, admin.id, MessageKind::text, "Когда созвон?", time.at(14, 10),
                              DeliveryState::sent);
    poll.poll = ChatPoll{.pollID = "p1", .question = "Когда созвон?", .mode = "single", .options = {{"o1", "Утром"}}};
    out.push_back(poll);
    return out;
  }

  const MockTime time = screenshotTime();
  ViewState view;
  QmlSnapshot snapshot;
};

// The pixel that holds a point of the scene.
QColor pixel(const QImage& image, QPointF at) {
  return image.pixelColor(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
}

bool near(QColor a, QColor b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// A colour drawn at `alpha` over `under`.
QColor over(QColor colour, double alpha, QColor under) {
  const auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a * alpha + b * (1 - alpha))); };
  return QColor(mix(colour.red(), under.red()), mix(colour.green(), under.green()), mix(colour.blue(), under.blue()));
}

// The row item of a message.
QQuickItem* rowOf(QQuickItem* root, const QString& id) { return findItem(root, QStringLiteral("row-") + id); }

TEST_P(MessageRowScreenshots, DirectChat) {
  const bool dark = GetParam();
  const auto messages = directChat();
  AppState& s = view.state();
  s.messageState()->setMessages(ThreadID(lead.chat()), messages);
  auto shown = snapshot.show(QString::fromUtf8(kConversation), QStringLiteral("message-rows-direct"), dark,
                             {{QStringLiteral("messages"),
                               QVariant::fromValue<QObject*>(s.messageState()->messagesModel(ThreadID(lead.chat())))},
                              {QStringLiteral("runs"), runsOf(messages)},
                              {QStringLiteral("appState"), QVariant::fromValue<QObject*>(&s)}});
  ASSERT_NE(shown.item, nullptr);
  const QImage image = shown.window->grabWindow();
  ASSERT_TRUE(image.save(outputDir() + QStringLiteral("/message-rows-direct-") +
                         (dark ? QStringLiteral("dark.png") : QStringLiteral("light.png"))));
  const qreal dpr = image.devicePixelRatio();
  const QColor canvas = Theme::color(Theme::Role::canvas, dark);
  const QColor mineFill = Theme::color(Theme::Role::bubbleMine, dark);
  const QColor inFill = Theme::color(Theme::Role::bubbleIn, dark);
  const QColor inBorder = Theme::color(Theme::Role::bubbleInBorder, dark);
  const auto bubbleRect = [&](const char* id) {
    QQuickItem* row = rowOf(shown.item, QString::fromUtf8(id));
    QQuickItem* content = row ? findItem(row, QStringLiteral("content")) : nullptr;
    return content ? content->mapRectToScene(QRectF(0, 0, content->width(), content->height())) : QRectF();
  };
  const auto colourAt = [&](double x, double y) { return pixel(image, QPointF(x, y) * dpr); };

  // An own bubble ends 16 points from the list's right edge (the list's
  // padding here), in the own colour up to its last pixel: no border.
  const QRectF own = bubbleRect("d-2");
  ASSERT_FALSE(own.isEmpty());
  EXPECT_DOUBLE_EQ(own.right(), shown.item->width() - 16);
  EXPECT_TRUE(near(colourAt(own.right() - 0.5, own.center().y()), mineFill, 2))
      << colourAt(own.right() - 0.5, own.center().y()).name().toStdString();

  // Another's bubble starts at the left edge, in its fill, with the border
  // line in its outermost pixel.
  const QRectF theirs = bubbleRect("d-answer");
  ASSERT_FALSE(theirs.isEmpty());
  EXPECT_DOUBLE_EQ(theirs.left(), 16);
  EXPECT_TRUE(near(colourAt(theirs.left() + 1.5, theirs.center().y()), inFill, 2));
  const QColor border = colourAt(theirs.left() + 0.5, theirs.center().y());
  EXPECT_TRUE(near(border, over(inBorder, inBorder.alphaF(), inFill), 3)) << border.name().toStdString();

  // The failed message is dimmed to 75 %: the own colour over the canvas.
  const QRectF failed = bubbleRect("local-a-4");
  ASSERT_FALSE(failed.isEmpty());
  const QColor dimmed = colourAt(failed.right() - 4, failed.center().y());
  EXPECT_TRUE(near(dimmed, over(mineFill, 0.75, canvas), 3)) << dimmed.name().toStdString();

  // A long text wraps at the cap: its bubble is 440 wide; a short one is as
  // narrow as its text.
  EXPECT_DOUBLE_EQ(bubbleRect("d-long").width(), 440);
  EXPECT_LT(bubbleRect("local-a-3").width(), 300);
  shown.item->setParentItem(nullptr);
}

TEST_P(MessageRowScreenshots, GroupChat) {
  AppState& s = view.state();
  std::map<std::string, std::vector<GroupMemberDTO>> members;
  members[std::string(teamGroupID)] = MockData::teamMembers();
  s.directory()->setGroupMembers(members);
  const auto messages = groupChat();
  s.messageState()->setMessages(ThreadID(std::string(teamChat)), messages);
  auto shown = snapshot.show(
      QString::fromUtf8(kConversation), QStringLiteral("message-rows-group"), GetParam(),
      {{QStringLiteral("messages"), QVariant::fromValue<QObject*>(s.messageState()->messagesModel(ThreadID(std::string(teamChat))))},
       {QStringLiteral("runs"), runsOf(messages)},
       {QStringLiteral("isGroup"), true},
       {QStringLiteral("appState"), QVariant::fromValue<QObject*>(&s)}});
  ASSERT_NE(shown.item, nullptr);
  const QImage image = shown.window->grabWindow();
  ASSERT_TRUE(image.save(outputDir() + QStringLiteral("/message-rows-group-") +
                         (GetParam() ? QStringLiteral("dark.png") : QStringLiteral("light.png"))));

  // A poll message is a text bubble holding the poll card's place.
  EXPECT_NE(rowOf(shown.item, QStringLiteral("g-8")), nullptr);

  // The run of three keeps one column: placeholders on the first two rows,
  // the avatar on the last, level with its bubble's bottom.
  for (const char* id : {"g-1", "g-2"}) {
    QQuickItem* row = rowOf(shown.item, QString::fromUtf8(id));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(findItem(row, QStringLiteral("avatar")), nullptr) << id;
    EXPECT_DOUBLE_EQ(findItem(row, QStringLiteral("content"))->mapToScene(QPointF()).x(), 16 + 36) << id;
  }
  QQuickItem* last = rowOf(shown.item, QStringLiteral("g-3"));
  QQuickItem* avatar = findItem(last, QStringLiteral("avatar"));
  ASSERT_NE(avatar, nullptr);
  QQuickItem* content = findItem(last, QStringLiteral("content"));
  EXPECT_EQ(avatar->width(), 28);
  EXPECT_DOUBLE_EQ(avatar->mapToScene(QPointF(0, avatar->height())).y(),
                   content->mapToScene(QPointF(0, content->height())).y());
  EXPECT_DOUBLE_EQ(avatar->mapToScene(QPointF()).x(), 16);

  // The user's own message in a group has no avatar column.
  QQuickItem* own = rowOf(shown.item, QStringLiteral("g-5"));
  EXPECT_EQ(findItem(own, QStringLiteral("avatar")), nullptr);
  EXPECT_DOUBLE_EQ(findItem(own, QStringLiteral("content"))->mapToScene(QPointF(0, 0)).x() +
                       findItem(own, QStringLiteral("content"))->width(),
                   shown.item->width() - 16);
  shown.item->setParentItem(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Appearances, MessageRowScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace plimo::test::rowshots
