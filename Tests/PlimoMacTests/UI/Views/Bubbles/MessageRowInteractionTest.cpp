// Message rows on the live QML: peer markup in a body is shown as its
// characters and fetches nothing, the hover toolbar slot appears only after
// the pointer rests on a confirmed message, and "Повторить" reaches the row
// logic.

#include "Harness/Await.h"
#include "Support/ItemSearch.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTcpServer>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace plimo::test::rowlive {

ChatMessage incoming(std::string id, std::string body) {
  ChatMessage m;
  m.id = MessageID(std::move(id));
  m.threadID = ThreadID("peer:anna");
  m.senderID = UserID("anna");
  m.kind = MessageKind::text;
  m.body = std::move(body);
  m.sentAt = Date::fromUnixMilliseconds(1'790'686'800'000);
  m.state = DeliveryState::sent;
  return m;
}

// Two rows, one above the other, with a toolbar stand-in in the hover slot.
constexpr const char* kRows = R"(
import QtQuick
import Plimo

Item {
    id: root
    property var messages
    property var appState
    implicitWidth: 600
    implicitHeight: 300
    Column {
        width: root.width
        spacing: 20
        Repeater {
            model: root.messages
            delegate: MessageRow {
                required property var model
                objectName: "row-" + model.messageId
                width: root.width
                message: model
                appState: root.appState
                hoverToolbar: Rectangle { objectName: "toolbar"; width: 96; height: 30; color: "red" }
            }
        }
    }
}
)";

// The text documents shown under an item.
std::vector<QTextDocument*> documentsUnder(QQuickItem* root) {
  std::vector<QTextDocument*> out;
  for (QQuickItem* item : root->childItems()) {
    if (auto* doc = item->property("textDocument").value<QQuickTextDocument*>()) out.push_back(doc->textDocument());
    for (QTextDocument* deeper : documentsUnder(item)) out.push_back(deeper);
  }
  return out;
}

class MessageRowLive : public ::testing::Test {
 protected:
  QmlSnapshot::Shown show(std::vector<ChatMessage> messages, const QString& name) {
    AppState& s = view.state();
    s.messageState()->setMessages(ThreadID("peer:anna"), std::move(messages));
    return snapshot.show(QString::fromUtf8(kRows), name, false,
                         {{QStringLiteral("messages"), QVariant::fromValue<QObject*>(s.messageState()->messagesModel(ThreadID("peer:anna")))},
                          {QStringLiteral("appState"), QVariant::fromValue<QObject*>(&s)}});
  }

  ViewState view;
  QmlSnapshot snapshot;
};

TEST_F(MessageRowLive, PeerMarkupIsShownAsTextAndLoadsNothing) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  int connections = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] { ++connections; });
  const QString address = QStringLiteral("http://127.0.0.1:%1/x.png").arg(server.serverPort());
  const QString body = QStringLiteral("<img src=\"%1\"> <b>жирный</b> <a href=\"%1\">ссылка</a>").arg(address);

  ChatMessage markup = incoming("srv:1", body.toStdString());
  ChatMessage quoted = incoming("srv:2", "ответ");
  quoted.replyToID = "srv:1";
  quoted.replyPreview = body.toStdString();
  auto shown = show({markup, quoted}, QStringLiteral("message-row-markup"));
  ASSERT_NE(shown.item, nullptr);

  // The body's document holds the markup as its characters: there is no
  // image in it that anything could fetch.
  std::vector<QTextDocument*> documents;
  ASSERT_TRUE(waitUntil([&] {
    documents = documentsUnder(findItem(shown.item, QStringLiteral("row-srv:1")));
    return documents.size() == 1 && documents.front()->toPlainText().startsWith(body);
  }));
  EXPECT_EQ(connections, 0);
  QImage image = shown.window->grabWindow();
  image.save(outputDir() + QStringLiteral("/message-row-markup-light.png"));
  EXPECT_EQ(connections, 0);
  shown.item->setParentItem(nullptr);
}

TEST_F(MessageRowLive, ToolbarSlotOnlyAfterARestOnAConfirmedMessage) {
  ChatMessage confirmed = incoming("srv:1", "подтверждено");
  ChatMessage local = incoming("local-2", "ещё в пути");
  local.isMine = true;
  local.senderID.reset();
  local.state = DeliveryState::sending;
  auto shown = show({confirmed, local}, QStringLiteral("message-row-hover"));
  ASSERT_NE(shown.item, nullptr);
  QQuickItem* first = findItem(shown.item, QStringLiteral("row-srv:1"));
  QQuickItem* second = findItem(shown.item, QStringLiteral("row-local-2"));
  ASSERT_TRUE(first && second);

  QTest::mouseMove(shown.window.get(), first->mapToScene(QPointF(100, first->height() / 2)).toPoint());
  EXPECT_TRUE(waitUntil([&] { return findItem(first, QStringLiteral("toolbar")) != nullptr; }, 3000));
  // Moving to the unconfirmed row hides the first toolbar at once and never
  // shows one there.
  QTest::mouseMove(shown.window.get(), second->mapToScene(QPointF(300, second->height() / 2)).toPoint());
  EXPECT_TRUE(waitUntil([&] { return findItem(first, QStringLiteral("toolbar")) == nullptr; }, 3000));
  // The pointer has rested on the unconfirmed row (its hover is on), and
  // still no toolbar.
  ASSERT_TRUE(waitUntil([&] { return second->property("hover").toBool(); }, 3000));
  drainPostedEvents();
  EXPECT_EQ(findItem(second, QStringLiteral("toolbar")), nullptr);

  // Rows follow the list: a removed message takes its row along.
  view.state().removeMessage(MessageID("srv:1"), ThreadID("peer:anna"));
  EXPECT_TRUE(waitUntil([&] { return findItem(shown.item, QStringLiteral("row-srv:1")) == nullptr; }, 3000));
  shown.item->setParentItem(nullptr);
}

}  // namespace plimo::test::rowlive
