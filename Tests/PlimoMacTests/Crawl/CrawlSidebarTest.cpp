// The sidebar, walked: the context menu of a chat row (Анна's read chat,
// Борис's unread one) with and without folders, inside a folder's tab too,
// and the account menu with its «Тема» submenu.

#include "Support/Crawl.h"

#include "Support/LiveScene.h"

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::crawl;

namespace {

class CrawlSidebar : public Crawl {
 protected:
  void SetUp() override {
    FirstHourOptions options;
    options.adjust = [this](AppEnvironment&) { person("u-boris", "Борис"); };
    ASSERT_NO_FATAL_FAILURE(start(options));
    // Борис writes; his chat stays unread.
    sendToUser(*people_.at("u-boris"), MessagePayload::text("Привет, это Борис. Есть минутка?"));
    ASSERT_NE(waitShown(QStringLiteral("row-peer:u-boris"), 20000), nullptr);
  }

  QObject* rowModel(const QString& thread) const {
    QQuickItem* row = present(QStringLiteral("row-") + thread);
    return row ? row->property("row").value<QObject*>() : nullptr;
  }
  bool rowFlag(const QString& thread, const char* flag) const {
    QObject* model = rowModel(thread);
    return model && model->property(flag).toBool();
  }

  // A click on the folder's tab, found by its name.
  void pickFolder(const QString& name) {
    QQuickItem* pill = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
          for (QQuickItem* item : shownOfType(QString()))
            if (item->objectName().startsWith(QLatin1String("pill-")) &&
                findShownItem(item, QStringLiteral("pillLabel")) &&
                findShownItem(item, QStringLiteral("pillLabel"))->property("text").toString() == name)
              pill = item;
          return pill != nullptr;
        },
        5000))
        << "no tab " << name.toStdString();
    ASSERT_TRUE(bringIntoView([&] { return pill; }, shown(QStringLiteral("folderStrip"))));
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(pill));
    const auto selected = [&] {
      QObject* model = pill->property("model").value<QObject*>();
      return model && model->property("selected").toBool();
    };
    ASSERT_TRUE(waitUntil(selected, 5000)) << "the tab " << name.toStdString() << " is not selected";
  }

  // The menu of the chat's row; `folder` names the folder whose tab is
  // open, where an entry that takes the chat out of it takes the row away.
  Screen rowMenu(const QString& name, const QString& thread, const QString& folder = {}) {
    Screen screen;
    screen.name = name;
    screen.arrive = [this, thread](int) {
      ASSERT_NE(waitPresent(QStringLiteral("row-") + thread), nullptr) << "no row for " << thread.toStdString();
    };
    screen.openMenu = [this, thread](int) {
      ASSERT_NO_FATAL_FAILURE(rightClick(present(QStringLiteral("row-") + thread)));
    };
    // An entry that flips a mark of the row: the row shows it, and the
    // entry's other title takes it back.
    const auto flips = [this, thread](const char* flag, QString back) {
      return [this, thread, flag, back](int) {
        ASSERT_TRUE(waitUntil([&] { return rowFlag(thread, flag); }, 5000)) << "the row shows no " << flag;
        ASSERT_NO_FATAL_FAILURE(rightClick(present(QStringLiteral("row-") + thread)));
        ASSERT_NO_FATAL_FAILURE(choose(back));
        ASSERT_TRUE(waitUntil([&] { return !rowFlag(thread, flag); }, 5000)) << back.toStdString() << " does not undo";
      };
    };
    screen.rules = {
        Rule(QStringLiteral("Закрепить")).then(flips("isPinned", QStringLiteral("Открепить"))),
        Rule(QStringLiteral("Без звука")).then(flips("isMuted", QStringLiteral("Включить уведомления"))),
        Rule(QStringLiteral("Отметить прочитанным")).sometimes().expects("WS", "mark_read").then([this, thread](int) {
          ASSERT_TRUE(waitUntil(
              [&] { return rowModel(thread) && rowModel(thread)->property("unreadCount").toInt() == 0; }, 5000))
              << "the row stays unread";
        }),
        Rule(QStringLiteral("Добавить в папку › *")).sometimes().twice(),
        // The menu then offers the way back, which puts things back.
        Rule(QStringLiteral("Закрепить в папке")).sometimes().then([this, thread](int) {
          ASSERT_NO_FATAL_FAILURE(rightClick(present(QStringLiteral("row-") + thread)));
          ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Открепить в папке")));
        }),
        Rule(QStringLiteral("Открепить в папке")).sometimes(),

    };
    if (!folder.isEmpty()) {
      // The chat leaves the folder shown: its row goes; from all chats it is
      // put back into the folder.
      const auto putBack = [this, thread, folder](int) {
        ASSERT_TRUE(waitUntil([&] { return !present(QStringLiteral("row-") + thread); }, 5000)) << "the row stays";
        ASSERT_NO_FATAL_FAILURE(pickFolder(QStringLiteral("Все чаты")));
        ASSERT_NO_FATAL_FAILURE(rightClick(waitPresent(QStringLiteral("row-") + thread)));
        ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Добавить в папку") + kInto + folder));
        ASSERT_NO_FATAL_FAILURE(pickFolder(folder));
      };
      screen.rules.insert(screen.rules.begin(),
                          {Rule(QStringLiteral("Убрать из папки")).takesSubject().then(putBack),
                           Rule(QStringLiteral("Добавить в папку") + kInto + folder).takesSubject().then(putBack)});
    } else {
      screen.rules.push_back(Rule(QStringLiteral("Убрать из папки")).sometimes());
    }
    return screen;
  }
};

}  // namespace

TEST_F(CrawlSidebar, EveryEntryOfAChatRowsMenuIsWalked) {
  Screen anna = rowMenu(QStringLiteral("Меню строки чата: Анна"), QStringLiteral("peer:u-anna"));
  Screen boris = rowMenu(QStringLiteral("Меню строки чата: непрочитанный чат Бориса"), QStringLiteral("peer:u-boris"));
  ASSERT_NO_FATAL_FAILURE(walk(anna, QStringLiteral("после запуска, папок нет")));
  ASSERT_NO_FATAL_FAILURE(walk(boris, QStringLiteral("после запуска, папок нет")));

  // A folder, made in the account menu's editor, and her chat open.
  ASSERT_NO_FATAL_FAILURE(makeFolder(QStringLiteral("Близкие")));
  ASSERT_NO_FATAL_FAILURE(pickFolder(QStringLiteral("Все чаты")));
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  ASSERT_NO_FATAL_FAILURE(walk(anna, QStringLiteral("с папкой, её чат открыт")));

  // Inside the folder's tab.
  ASSERT_NO_FATAL_FAILURE(pickFolder(QStringLiteral("Близкие")));
  Screen inFolder = rowMenu(QStringLiteral("Меню строки чата: Анна во вкладке папки"), QStringLiteral("peer:u-anna"),
                            QStringLiteral("Близкие"));
  ASSERT_NO_FATAL_FAILURE(walk(inFolder, QStringLiteral("во вкладке папки")));
}

TEST_F(CrawlSidebar, EveryEntryOfTheAccountMenuIsWalked) {
  Screen menu;
  menu.name = QStringLiteral("Меню аккаунта");
  menu.arrive = [this](int) { ASSERT_NE(waitShown(QStringLiteral("accountMenuButton")), nullptr); };
  menu.openMenu = [this](int) { ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("accountMenuButton"))); };
  const auto shows = [this](const char* name) {
    return [this, name](int) {
      ASSERT_TRUE(
          waitUntil([&] { return popupShown(QString::fromLatin1(name)) || shown(QString::fromLatin1(name)); }, 5000))
          << name << " is not shown";
    };
  };
  menu.rules = {
      Rule(QStringLiteral("О программе Plimo")).then(shows("aboutPanel")),
      Rule(QStringLiteral("Связанные устройства…")).expects("GET", "/v1/devices").then(shows("linkedDevices")),
      Rule(QStringLiteral("Новая папка…")).then(shows("folderName")),
      Rule(QStringLiteral("Тема › *")).then([this](int) {
        // Back to the system's appearance, through the same submenu.
        ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("accountMenuButton")));
        ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Тема") + kInto + QStringLiteral("Как в системе")));
      }),
      Rule(QStringLiteral("Запускать при входе в систему")).then([this](int) {
        // On, then off again through the menu.
        ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("accountMenuButton")));
        ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Запускать при входе в систему")));
      }),
      // A run from the build folder has no updater: the entry only clears a
      // waiting reminder and shows nothing.
      Rule(QStringLiteral("Проверить обновления…")),
      // With nothing waiting to be sent, the computer signs out at once: the
      // pairing code shows, and the phone signs it in again.
      Rule(QStringLiteral("Выйти из аккаунта на этом компьютере"))
          .expects("DELETE", "/v1/devices/[^/]+")
          .takesSubject()
          .then([this](int) { ASSERT_NO_FATAL_FAILURE(signInAgain()); }),
      // Walked for the window's sake only: the test runs no application
      // loop, and Qt's quit does nothing outside one.
      Rule(QStringLiteral("Завершить Plimo")),
  };
  ASSERT_NO_FATAL_FAILURE(walk(menu, QStringLiteral("после запуска")));
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  ASSERT_NO_FATAL_FAILURE(openInspectorBesideChat());
  ASSERT_NO_FATAL_FAILURE(walk(menu, QStringLiteral("с открытым чатом и инспектором")));
  // Still signed in after the walk.
  EXPECT_NE(shown(QStringLiteral("sidebar")), nullptr);
}
