// The chat with Анна, walked: the context menu of each kind of message (her
// text, photo, voice message and file, the user's own text), with its
// reaction row; the forward sheet with every chat it offers, the user's own
// channel and one of Анна's that the user only reads among them; the hover
// toolbar's buttons, its «Ещё» menu and the quick reaction picker. Each is
// walked right after the start and again with the inspector open beside the
// chat.

#include "Support/Crawl.h"

#include "Support/LiveScene.h"

#include "PlimoMac/State/MessagesState.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <nlohmann/json.hpp>

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::crawl;

namespace {

QByteArray png(QColor colour) {
  QImage picture(320, 200, QImage::Format_RGB32);
  picture.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return bytes;
}

class CrawlChat : public Crawl {
 protected:
  // Messages of one kind: the first is the screen's own, the others are
  // there for the entries that take their message away.
  using Pool = std::vector<std::string>;  // message ids as the rows name them ("srv:…")

  void SetUp() override {
    // The user's own channel and one of Анна's that the user reads are on
    // the server before the app signs in: the forward sheet offers both.
    FirstHourOptions options;
    options.adjust = [this](AppEnvironment&) {
      server().hook("POST", QStringLiteral("/test/channels"),
                    nlohmann::json{{"channel_id", "trip"}, {"name", "Путешествия"},
                                   {"owner_user_id", world().people().userId}});
      server().hook("POST", QStringLiteral("/test/channels"),
                    nlohmann::json{{"channel_id", "city"},
                                   {"name", "Городские новости"},
                                   {"owner_user_id", world().people().contactId},
                                   {"subscriber_ids", nlohmann::json::array({world().people().userId})}});
    };
    ASSERT_NO_FATAL_FAILURE(start(options));
    // A tall screen: every message of the walk stands in the chat at once.
    window()->resize(1180, 1400);
    ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  }

  // Her messages of each kind, `n` of each, through her phone.
  void herMessages(int n) {
    MediaPayload photo;
    photo.mime = "image/png";
    photo.width = 320;
    photo.height = 200;
    MediaPayload voice;
    voice.mime = "audio/mp4";
    voice.durationMs = 2000;
    voice.waveform = std::vector<double>{0.2, 0.6, 1.0, 0.4, 0.8, 0.3};
    MediaPayload file;
    file.mime = "application/pdf";
    for (int i = 0; i < n; ++i) {
      herTexts.push_back(sendToUser(world().contact(), MessagePayload::text("Как дела? " + std::to_string(i))));
      herPhotos.push_back(await(world().sendContactAttachment(PayloadKind::image, png(QColor("#2a9d8f")), photo)));
      herVoices.push_back(await(world().sendContactAttachment(PayloadKind::voice, QByteArray(4000, '\x11'), voice)));
      herFiles.push_back(
          await(world().sendContactAttachment(PayloadKind::file, QByteArray("%PDF-1.4 отчёт"), file, "отчёт.pdf")));
    }
  }

  // Her texts are known by the server's message ids, her attachments by
  // their blobs; the rows name the messages by the ids the app gave them.
  // Each pool takes those once the messages are there.
  void waitForRows(Pool& pool) {
    for (std::string& id : pool) {
      ASSERT_TRUE(stepUntil([&] { return rowId(id).has_value(); })) << "no message for " << id;
      id = *rowId(id);
    }
  }

  // The row id of her message sent with server id `id`, or of her
  // attachment with blob `id`.
  std::optional<std::string> rowId(const std::string& id) const {
    for (const ChatMessage& m : state().messageState()->messages(annaChat()))
      if (m.id.rawValue() == "srv:" + id || (m.media && m.media->blobID == id)) return m.id.rawValue();
    return std::nullopt;
  }

  // The user's own texts, sent from the composer; Анна answers each.
  void myTexts(int n) {
    for (int i = 0; i < n; ++i) {
      const std::string body = "Увидимся в субботу " + std::to_string(i);
      ASSERT_NO_FATAL_FAILURE(send(QString::fromStdString(body)));
      const ChatMessage* sent = nullptr;
      ASSERT_TRUE(stepUntil([&] {
        sent = messageWithBody(body);
        return sent && sent->id.rawValue().starts_with("srv:");
      }));
      mine.push_back(sent->id.rawValue());
    }
  }

  QQuickItem* row(const std::string& id) const { return present(QString::fromStdString("row-" + id)); }
  QQuickItem* content(const std::string& id) const {
    QQuickItem* r = row(id);
    return r ? findShownItem(r, QStringLiteral("content")) : nullptr;
  }

  // The chat open, its message `id` in view.
  void arriveAt(const std::string& id) {
    if (text(QStringLiteral("headerTitle")) != world().people().contactName || !shown(QStringLiteral("composerText"))) {
      ASSERT_NO_FATAL_FAILURE(openAnnasChat());
    }
    ASSERT_TRUE(bringIntoView([&] { return content(id); }, shown(QStringLiteral("messageList"))))
        << "the row of " << id << " is not in view";
  }

  enum class Author { her, user };

  // The entries of a message menu, with what each must do. The user's own
  // messages are edited and deleted for everyone, and hers are reported:
  // such an entry missing from its author's menu is a rule no walk met, and
  // one offered to the other author is an entry no rule speaks for.
  std::vector<Rule> messageRules(const Pool* pool, Author author) {
    const auto body = [this, pool](int subject) {
      for (const ChatMessage& m : state().messageState()->messages(annaChat()))
        if (m.id.rawValue() == pool->at(subject)) return QString::fromStdString(m.body);
      return QString();
    };
    const auto contextShows = [this](const char* what) {
      return [this, what](int) {
        ASSERT_NE(waitShown(QStringLiteral("composerContext")), nullptr) << what << ": no bar over the composer";
        ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("contextCancel")));
        ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("composerContext")); }, 5000));
      };
    };
    const auto sheetShows = [this](const char* name) {
      return [this, name](int) { ASSERT_NE(waitShown(QString::fromLatin1(name)), nullptr) << name << " is not shown"; };
    };
    const auto gone = [this, pool](int subject) {
      ASSERT_TRUE(waitUntil([&] { return row(pool->at(subject)) == nullptr; }, 10000)) << "the row stays";
    };
    std::vector<Rule> rules = {
        Rule(QStringLiteral("menuReact-*")).expects("WS", "message_reaction").then([this, pool](int subject) {
          // The chip under the message shows a reaction of the user.
          ASSERT_TRUE(waitUntil(
              [&] {
                QQuickItem* r = row(pool->at(subject));
                for (QQuickItem* chip : r ? shownOfType(QString(), r) : std::vector<QQuickItem*>())
                  if (chip->objectName().startsWith(QLatin1String("chip-")) && chip->property("mine").toBool())
                    return true;
                return false;
              },
              5000))
              << "no reaction of the user shows";
        }),
        Rule(QStringLiteral("Ответить")).then(contextShows("Ответить")),
        Rule(QStringLiteral("Копировать")).sometimes().then([body](int subject) {
          ASSERT_TRUE(waitUntil([&] { return clipboard() == body(subject); }, 5000))
              << "the clipboard holds «" << clipboard().toStdString() << "»";
        }),
        Rule(QStringLiteral("Копировать изображение")).sometimes().then([](int) {
          ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->mimeData()->hasImage(); }, 10000))
              << "no picture on the clipboard";
        }),
        Rule(QStringLiteral("Переслать…")).then(sheetShows("sheetRows")),
        Rule(QStringLiteral("Сохранить*")).sometimes().then(sheetShows("fileDialogListView")),
        Rule(QStringLiteral("Удалить у себя")).takesSubject().then(gone),
    };
    if (author == Author::user) {
      rules.push_back(Rule(QStringLiteral("Изменить")).then(contextShows("Изменить")));
      rules.push_back(Rule(QStringLiteral("Удалить у всех")).expects("WS", "message_revoke").takesSubject().then(gone));
    } else {
      rules.push_back(Rule(QStringLiteral("Пожаловаться…")).then(sheetShows("reportSend")));
    }
    return rules;
  }

  // The context menu of the messages of `pool`.
  Screen contextMenu(const QString& name, Pool* pool, Author author) {
    Screen screen;
    screen.name = name;
    screen.arrive = [this, pool](int subject) { ASSERT_NO_FATAL_FAILURE(arriveAt(pool->at(subject))); };
    screen.openMenu = [this, pool](int subject) { ASSERT_NO_FATAL_FAILURE(rightClick(content(pool->at(subject)))); };
    screen.rules = messageRules(pool, author);
    return screen;
  }

  // The titles the chat list shows, top to bottom.
  std::vector<std::string> listTitles() const {
    std::vector<std::string> titles;
    QQuickItem* list = shown(QStringLiteral("chatList"));
    const int count = list ? list->property("count").toInt() : 0;
    for (int i = 0; i < count; ++i) {
      QQuickItem* row = nullptr;
      QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
      QQuickItem* title = row ? findShownItem(row, QStringLiteral("rowTitle")) : nullptr;
      titles.push_back(title ? title->property("text").toString().toStdString() : "<no row>");
    }
    return titles;
  }

  // The forward sheet of her text: every chat it lists is a target.
  Screen forwardSheet() {
    Screen screen;
    screen.name = QStringLiteral("Лист «Переслать»: текст Анны");
    screen.arrive = [this](int) {
      ASSERT_NO_FATAL_FAILURE(arriveAt(herTexts.at(0)));
      ASSERT_NO_FATAL_FAILURE(rightClick(content(herTexts.at(0))));
      ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Переслать…")));
      ASSERT_TRUE(waitWhole(waitShown(QStringLiteral("sheetRows")))) << "no forward sheet";
    };
    screen.buttons = [this](int) -> QQuickItem* {
      const auto popups = shownPopups(window());
      return popups.empty() ? nullptr : popups.back();
    };
    // The sheet goes by itself after a choice; the walk goes on once it has
    // faded out whole, or an Escape meant for it would close the chat.
    const auto sheetGone = [this] {
      ASSERT_TRUE(waitUntil([&] { return shownPopups(window()).empty(); }, 5000)) << "the sheet stays";
    };
    const auto toast = [this, sheetGone](std::string title, std::string subtitle) {
      return [this, title, subtitle, sheetGone](int) {
        ASSERT_NO_FATAL_FAILURE(sheetGone());
        EXPECT_TRUE(waitUntil(
            [&] { return text(QStringLiteral("toastTitle")) == title && text(QStringLiteral("toastSubtitle")) == subtitle; },
            10000))
            << "the notice says «" << text(QStringLiteral("toastTitle")) << "» «" << text(QStringLiteral("toastSubtitle"))
            << "»";
      };
    };
    // The chat list still holds each chat once, under its own name.
    const auto listWhole = [this] {
      std::vector<std::string> titles = listTitles();
      EXPECT_EQ(std::count(titles.begin(), titles.end(), world().people().contactName), 1)
          << ::testing::PrintToString(titles);
      for (const char* name : {"Путешествия", "Городские новости"})
        EXPECT_EQ(std::count(titles.begin(), titles.end(), name), 1) << name << ": " << ::testing::PrintToString(titles);
      EXPECT_EQ(std::count(titles.begin(), titles.end(), "Контакт"), 0) << ::testing::PrintToString(titles);
    };
    screen.rules = {
        Rule(QStringLiteral("sheetClose")).then([sheetGone](int) { sheetGone(); }),
        Rule(QString::fromStdString("sheetRow-" + annaChat().rawValue()))
            .expects("POST", "/v1/messages/send")
            .then(toast("Переслано", world().people().contactName)),
        // The user's own channel: a post of its own, and the list keeps it as a channel.
        Rule(QStringLiteral("sheetRow-channel:trip"))
            .expects("POST", "/v1/channels/trip/posts")
            .then([toast, listWhole](int subject) {
              ASSERT_NO_FATAL_FAILURE(toast("Переслано", "Путешествия")(subject));
              listWhole();
            }),
        // Анна's channel takes nothing from the user.
        Rule(QStringLiteral("sheetRow-channel:city")).then([this, toast, listWhole](int subject) {
          ASSERT_NO_FATAL_FAILURE(toast("Не удалось переслать", "В этом канале вы не можете публиковать посты.")(subject));
          EXPECT_TRUE(server().requests("POST", "/v1/channels/city/posts").empty()) << "a post went to her channel";
          listWhole();
        }),
    };
    return screen;
  }

  // The toolbar over a message under the pointer: the pointer leaves the
  // row until its toolbar is gone, then rests on the message until the
  // toolbar stands there, whole and taking clicks.
  QQuickItem* toolbarOf(const std::string& id) {
    const auto bar = [&]() -> QQuickItem* {
      QQuickItem* r = row(id);
      return r ? findShownItem(r, QStringLiteral("hoverToolbar")) : nullptr;
    };
    moveTo(centreOf(waitShown(QStringLiteral("headerTitle"))), 6);
    waitUntil([&] { return bar() == nullptr; }, 5000);
    hover(content(id));
    QQuickItem* found = nullptr;
    waitUntil(
        [&] {
          found = bar();
          return found && found->opacity() == 1 && found->parentItem()->isEnabled();
        },
        5000);
    return found;
  }

  Pool herTexts, herPhotos, herVoices, herFiles, mine;
};

}  // namespace

TEST_F(CrawlChat, EveryEntryOfHerMessagesMenusIsWalked) {
  // Each kind three times: its menu's own, and one for each deletion of
  // the two walks.
  herMessages(3);
  for (Pool* pool : {&herTexts, &herPhotos, &herVoices, &herFiles}) ASSERT_NO_FATAL_FAILURE(waitForRows(*pool));

  std::vector<Screen> screens = {contextMenu(QStringLiteral("Меню сообщения: текст Анны"), &herTexts, Author::her),
                                 contextMenu(QStringLiteral("Меню сообщения: фото Анны"), &herPhotos, Author::her),
                                 contextMenu(QStringLiteral("Меню сообщения: голосовое Анны"), &herVoices, Author::her),
                                 contextMenu(QStringLiteral("Меню сообщения: файл Анны"), &herFiles, Author::her),
                                 forwardSheet()};
  for (Screen& screen : screens) ASSERT_NO_FATAL_FAILURE(walk(screen, QStringLiteral("после запуска")));

  // The inspector opens beside the chat and stays.
  ASSERT_NO_FATAL_FAILURE(openInspectorBesideChat());
  for (Screen& screen : screens) ASSERT_NO_FATAL_FAILURE(walk(screen, QStringLiteral("с открытым инспектором")));
}

TEST_F(CrawlChat, EveryEntryAndButtonOfTheUsersOwnMessagesIsWalked) {
  // The context menu and the toolbar's «Ещё» menu each delete two of the
  // user's messages in each of the two walks.
  ASSERT_NO_FATAL_FAILURE(myTexts(9));
  Screen context = contextMenu(QStringLiteral("Меню сообщения: свой текст"), &mine, Author::user);
  Screen more = contextMenu(QStringLiteral("Меню «Ещё» панели сообщения: свой текст"), &mine, Author::user);
  more.nextSubject = 5;
  // The toolbar's menu has no reaction row: the toolbar has its own picker.
  more.rules.front().sometimes();
  more.openMenu = [this](int subject) {
    QQuickItem* bar = toolbarOf(mine.at(subject));
    ASSERT_NE(bar, nullptr) << "no toolbar over the message";
    click(stillCentre(findShownItem(bar, QStringLiteral("toolbar-more"))));
  };
  Screen toolbar;
  toolbar.name = QStringLiteral("Панель над сообщением");
  toolbar.arrive = [this](int) { ASSERT_NO_FATAL_FAILURE(arriveAt(mine.at(0))); };
  toolbar.buttons = [this](int) { return toolbarOf(mine.at(0)); };
  toolbar.rules = {
      Rule(QStringLiteral("toolbar-react")).then([this](int) {
        ASSERT_NE(waitShown(QStringLiteral("reactionPicker")), nullptr);
      }),
      Rule(QStringLiteral("toolbar-reply")).then([this](int) {
        ASSERT_NE(waitShown(QStringLiteral("composerContext")), nullptr);
        ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("contextCancel")));
      }),
      Rule(QStringLiteral("toolbar-more")).then([this](int) {
        ASSERT_TRUE(waitUntil([&] { return !crawl::openMenus(window()).empty(); }, 5000));
      }),
  };
  Screen picker;
  picker.name = QStringLiteral("Быстрые реакции");
  picker.arrive = [this](int) {
    ASSERT_NO_FATAL_FAILURE(arriveAt(mine.at(0)));
    // A picker that just took a choice goes first.
    waitUntil([&] { return !shown(QStringLiteral("reactionPicker")); }, 5000);
    QQuickItem* bar = toolbarOf(mine.at(0));
    ASSERT_NE(bar, nullptr) << "no toolbar over the message";
    click(stillCentre(findShownItem(bar, QStringLiteral("toolbar-react"))));
    // The picker springs open from the toolbar: its buttons are walked once
    // it has come in whole.
    ASSERT_TRUE(waitWhole(waitShown(QStringLiteral("reactionPicker")))) << "the picker does not come in";
    ASSERT_TRUE(waitUntil(
        [&] {
          QQuickItem* picker = shown(QStringLiteral("reactionPicker"));
          return picker && picker->scale() == 1 && clickablesUnder(picker, window()).size() >= 6;
        },
        5000))
        << "the picker's reactions are not all there";
  };
  picker.buttons = [this](int) { return shown(QStringLiteral("reactionPicker")); };
  picker.rules = {Rule(QStringLiteral("pick-*")).expects("WS", "message_reaction")};

  std::vector<Screen*> screens = {&context, &more, &toolbar, &picker};
  for (Screen* screen : screens) ASSERT_NO_FATAL_FAILURE(walk(*screen, QStringLiteral("после запуска")));
  ASSERT_NO_FATAL_FAILURE(openInspectorBesideChat());
  for (Screen* screen : screens) ASSERT_NO_FATAL_FAILURE(walk(*screen, QStringLiteral("с открытым инспектором")));
}
