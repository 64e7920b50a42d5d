// Forwarding a message of Анна's chat into a channel from the forward sheet.
// The user's own channel takes it as a post, which its feed shows; a channel
// the user only reads refuses it with a notice and gets nothing. Either way
// the chat list keeps each chat once, under its own name, in every folder.

#include "Support/FirstHour.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

namespace {

constexpr const char* kOwnChannel = "trip";
constexpr const char* kOwnChannelName = "Путешествия";
constexpr const char* kReadChannel = "city";
constexpr const char* kReadChannelName = "Городские новости";

class FirstHourForward : public FirstHour {
 protected:
  // The rows the chat list shows, top to bottom: each row's key and title.
  std::vector<std::pair<std::string, std::string>> listRows() const {
    std::vector<std::pair<std::string, std::string>> rows;
    QQuickItem* list = shown(QStringLiteral("chatList"));
    if (!list) return rows;
    const int count = list->property("count").toInt();
    for (int i = 0; i < count; ++i) {
      QQuickItem* row = nullptr;
      QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
      if (!row) continue;
      QQuickItem* title = findShownItem(row, QStringLiteral("rowTitle"));
      rows.emplace_back(row->objectName().toStdString(),
                        title ? title->property("text").toString().toStdString() : "<no title>");
    }
    return rows;
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& [key, title] : listRows()) out.push_back(title);
    return out;
  }
  // The titles of the list, sorted: what the list holds, whatever its order.
  std::vector<std::string> sortedTitles() const {
    std::vector<std::string> out = titles();
    std::sort(out.begin(), out.end());
    return out;
  }

  // A click on the folder's tab, found by its name; once it shows selected.
  void pickFolder(const QString& name) {
    QQuickItem* pill = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
          for (QQuickItem* item : shownOfType(QString()))
            if (QQuickItem* label = findShownItem(item, QStringLiteral("pillLabel"));
                item->objectName().startsWith(QLatin1String("pill-")) && label &&
                label->property("text").toString() == name)
              pill = item;
          return pill != nullptr;
        },
        5000))
        << "no tab " << name.toStdString();
    // The strip scrolls, as the wheel turns it, until the tab stands whole.
    QQuickItem* strip = shown(QStringLiteral("folderStrip"));
    ASSERT_NE(strip, nullptr);
    const QPoint turn(0, pill->mapToItem(strip, QPointF(0, 0)).x() < 0 ? 120 : -120);
    for (int i = 0; i < 30 && !wholeOnScreen(pill, strip); ++i) wheel(strip, turn);
    ASSERT_TRUE(wholeOnScreen(pill, strip)) << "the tab " << name.toStdString() << " stays out of view";
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(pill));
    ASSERT_TRUE(waitUntil(
        [&] {
          QObject* model = pill->property("model").value<QObject*>();
          return model && model->property("selected").toBool();
        },
        5000))
        << "the tab " << name.toStdString() << " is not selected";
  }

  // Right-click on the message, «Переслать…», then the sheet's row of `thread`.
  void forwardTo(const MessageID& message, const std::string& thread) {
    const auto row = [&]() -> QQuickItem* {
      for (const ChatMessage& m : state().messageState()->messages(annaChat()))
        if (m.id == message) return rowOf(m);
      return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return row() != nullptr; }, 5000));
    ASSERT_NO_FATAL_FAILURE(chooseInMessageMenu(row(), QStringLiteral("Переслать…")));
    QQuickItem* target = waitShown(QString::fromStdString("sheetRow-" + thread));
    ASSERT_NE(target, nullptr) << "the sheet offers no " << thread;
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(target));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("sheetRows")) == nullptr; }, 5000)) << "the sheet stays";
  }
};

}  // namespace

TEST_F(FirstHourForward, TheOwnChannelTakesAForwardAsAPostAndAReadOnlyOneRefusesIt) {
  // Both channels are on the server before the app signs in: the user's own,
  // and one of Анна's that the user reads.
  FirstHourOptions options;
  options.adjust = [this](AppEnvironment&) {
    server().hook("POST", QStringLiteral("/test/channels"),
                  nlohmann::json{{"channel_id", kOwnChannel},
                                 {"name", kOwnChannelName},
                                 {"owner_user_id", world().people().userId}});
    server().hook("POST", QStringLiteral("/test/channels"),
                  nlohmann::json{{"channel_id", kReadChannel},
                                 {"name", kReadChannelName},
                                 {"owner_user_id", world().people().contactId},
                                 {"subscriber_ids", nlohmann::json::array({world().people().userId})}});
  };
  ASSERT_NO_FATAL_FAILURE(start(options));
  ASSERT_NE(waitShown(QStringLiteral("row-channel:trip"), 15000), nullptr);
  ASSERT_NE(waitShown(QStringLiteral("row-channel:city"), 15000), nullptr);
  const std::vector<std::string> before = sortedTitles();
  ASSERT_EQ(std::count(before.begin(), before.end(), world().people().contactName), 1);

  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  const std::string words = "Встречаемся в восемь у фонтана";
  ASSERT_NO_FATAL_FAILURE(send(QString::fromStdString(words)));
  MessageID sent;
  ASSERT_TRUE(stepUntil([&] {
    const ChatMessage* m = messageWithBody(words);
    if (m && m->id.rawValue().starts_with("srv:")) sent = m->id;
    return !sent.rawValue().empty();
  }));

  // A channel the user only reads: refused, with the reason; nothing is sent.
  ASSERT_NO_FATAL_FAILURE(forwardTo(sent, "channel:city"));
  ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("toastTitle")) == "Не удалось переслать"; }, 10000))
      << text(QStringLiteral("toastTitle"));
  EXPECT_EQ(text(QStringLiteral("toastSubtitle")), "В этом канале вы не можете публиковать посты.");
  snap("forward-01-refused");

  // The user's own channel: published there as a post.
  ASSERT_NO_FATAL_FAILURE(forwardTo(sent, "channel:trip"));
  ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("toastTitle")) == "Переслано"; }, 10000))
      << text(QStringLiteral("toastTitle"));
  EXPECT_EQ(text(QStringLiteral("toastSubtitle")), kOwnChannelName);
  ASSERT_TRUE(waitUntil([&] { return !server().requests("POST", "/v1/channels/trip/posts").empty(); }, 10000));
  const auto published = server().requests("POST", "/v1/channels/trip/posts");
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(published[0].body.toStdString()).value("body", ""), words);
  EXPECT_TRUE(server().requests("POST", "/v1/channels/city/posts").empty());
  // Neither went out as a chat message.
  const auto& messages = state().messageState()->messages(annaChat());
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [&](const ChatMessage& m) { return m.body == words; }), 1);
  for (const char* channel : {"channel:trip", "channel:city"})
    EXPECT_FALSE(state().messageState()->hasMessageList(ThreadID(channel))) << channel;
  snap("forward-02-published");

  // The list holds what it held: each chat once, under its own name.
  ASSERT_TRUE(waitUntil([&] { return sortedTitles() == before; }, 5000))
      << ::testing::PrintToString(titles()) << " after, " << ::testing::PrintToString(before) << " before";
  // The channels' folder lists the two channels, and going back to all
  // chats lists everything again.
  ASSERT_NO_FATAL_FAILURE(pickFolder(QStringLiteral("Каналы")));
  snap("forward-03-channels-folder");
  ASSERT_TRUE(waitUntil([&] {
    const auto rows = sortedTitles();
    return rows == std::vector<std::string>{kReadChannelName, kOwnChannelName} ||
           rows == std::vector<std::string>{kOwnChannelName, kReadChannelName};
  }, 5000)) << ::testing::PrintToString(titles());
  ASSERT_NO_FATAL_FAILURE(pickFolder(QStringLiteral("Все чаты")));
  snap("forward-04-all-chats");
  ASSERT_TRUE(waitUntil([&] { return sortedTitles() == before; }, 5000)) << ::testing::PrintToString(titles());

  // The channel's feed shows the post.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("row-channel:trip")));
  ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("postBody")) == words; }, 15000))
      << text(QStringLiteral("postBody"));
  snap("forward-05-in-the-feed");
}
