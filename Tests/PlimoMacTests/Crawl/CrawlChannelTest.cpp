// The user's own channel, walked: a post's menu (with its «Реакция»
// submenu) and its buttons, a comment's menu and its like button, and the
// channel header's buttons and menu. The channel has posts written on the
// user's phone, comments from Анна and Борис and their likes and
// reactions. The post menu is walked right after the start, before any
// post's comments were opened, and again after; the comment row with the
// comments pane opened afresh and again after a round through the feed.

#include "Support/Crawl.h"

#include "Support/LiveScene.h"

#include <nlohmann/json.hpp>

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::crawl;
using Json = nlohmann::json;

namespace {

// Clicks through the post, comment and header controls of a channel in a running app window and
// checks the outcome in the window, on the clipboard or on the server. The fixture first fills the
// server through the API clients of the user's phone and of two subscribers, keeping the new ids
// in two vectors. Each test then describes its screens as a way to arrive, a menu or button
// holder, and rules per entry, and hands them to walk(). The integer passed to those callbacks is
// an index into the id vectors. Index 0 has to survive a whole test, because the checks and the
// pane opening name it directly.
constexpr const char* kChannel = "trips";
constexpr const char* kChannelName = "Путешествия";

// Screen callbacks capture the fixture and look items up by id at each call, so they find whatever
// row currently stands for a post or comment.
class CrawlChannel : public Crawl {
 protected:
  void SetUp() override {
    FirstHourOptions options;
    // The channel and its life are on the server before the app signs in.
    options.adjust = [this](AppEnvironment&) { furnish(); };
    // A fatal assertion inside start() returns only from the function it sits in; the wrapper ends
    // SetUp as well instead of carrying on with a half-started app.
    ASSERT_NO_FATAL_FAILURE(start(options));
  }

  // Runs as the adjust callback of start(), so it may use the server and the API clients but no
  // window item.
  void furnish() {
    PhoneDouble& boris = person("u-boris", "Борис");
    // The user owns the channel, so the posts below go out through the user's phone, while Анна
    // and Борис only comment, react and like.
    server().hook("POST", QStringLiteral("/test/channels"),
                  Json{{"channel_id", kChannel},
                       {"name", kChannelName},
                       {"description", "Заметки о поездках и фото"},
                       {"owner_user_id", world().people().userId},
                       {"subscriber_ids", Json::array({world().people().contactId, "u-boris"})}});
    APIClient& phone = world().phone().api();
    APIClient& anna = world().contact().api();
    // Older posts first: the post of the screen is the newest, at the
    // bottom of the feed. Each post a deletion takes has a comment.
    for (int i = 4; i >= 0; --i) {
      // With i going from 4 to 0 the bodies are «Заметка 4» to «Заметка 1», then the «Неделя в
      // горах…» text that the copy rule compares with.
      const std::string body = i == 0 ? "Неделя в горах: маршрут и советы" : "Заметка " + std::to_string(i);
      const ChannelPostDTO post = await(phone.createChannelPost(kChannel, body, {}, false));
      // Inserting at the front turns creation order round: posts[0] is the last post made,
      // posts[1] is «Заметка 1» and posts[4] is «Заметка 4».
      posts.insert(posts.begin(), post.id());
      // This comment's id is not kept. posts[0] therefore carries five comments in the end, while
      // the comments vector names only the four questions added below.
      await(anna.addChannelComment(post.post_id, "Здорово! " + std::to_string(i), std::nullopt));
    }
    // The post of the screen: her reaction and more comments, liked.
    await(anna.reactChannelPost(posts[0], std::string("❤️")));
    await(boris.api().reactChannelPost(posts[0], std::string("👍")));
    for (int i = 1; i <= 4; ++i) {
      const ChannelCommentDTO c = await(
          anna.addChannelComment(posts[0], "Вопрос про маршрут " + std::to_string(i), std::nullopt));
      // Appended in order of creation, so comments[0] is «Вопрос про маршрут 1», the text the
      // comment menu's copy rule expects.
      comments.push_back(c.id());
    }
    // With one like from someone else, the count under comments[0] is not just the user's own: it
    // reads 1 without the user's like and 2 with it.
    await(boris.api().likeChannelComment(comments[0], true));
  }

  // ---- the window ----
  void openChannel() {
    // Makes the call repeatable: arrivals run it again and again, and the row is clicked only when
    // another chat, or none, is open. It does not touch the comments pane.
    if (shown(QStringLiteral("channelTitle")) && text(QStringLiteral("channelTitle")) == kChannelName) return;
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("row-channel:") + QString::fromLatin1(kChannel)));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("channelTitle")) == kChannelName; }, 15000));
  }
  // The layer counts as open only when it is shown and stands exactly at x 0. At any other
  // position it counts as closed, so a wait for opening lasts until it has arrived.
  bool commentsOpen() const {
    QQuickItem* layer = shown(QStringLiteral("commentsLayer"));
    return layer && layer->x() == 0;
  }
  // Gives nullptr when no row for the post is shown as well as when the row has no bubble, so
  // callers scroll the post into view first.
  QQuickItem* postBubble(const std::string& id) const {
    QQuickItem* row = shownWith("postId", QString::fromStdString(id));
    if (!row) return nullptr;
    for (QQuickItem* item : shownOfType(QStringLiteral("ChannelPostBubble"), row)) return item;
    return nullptr;
  }
  // The reaction chips the post's bubble shows, each as "emoji" "count" and
  // "*" when it is the user's own, sorted.
  QStringList reactionChips(const std::string& post) const {
    QStringList chips;
    if (QQuickItem* bubble = postBubble(post))
      for (QQuickItem* chip : shownOfType(QString(), bubble))
        if (chip->objectName() == QLatin1String("postReaction")) {
          const QVariantMap data = chip->property("modelData").toMap();
          // A heart with count 2 that includes the user's own becomes "❤️2*", and a thumb from
          // Борис alone becomes "👍1".
          chips << data.value(QStringLiteral("emoji")).toString() + data.value(QStringLiteral("count")).toString() +
                       (data.value(QStringLiteral("mine")).toBool() ? QStringLiteral("*") : QString());
        }
    // Sorting makes the result independent of the order the chips stand in, so lists can be
    // compared with ==.
    chips.sort();
    return chips;
  }
  // A role of the comment a row shows.
  static QVariant commentOf(QQuickItem* row, const char* role) {
    QObject* comment = row->property("comment").value<QObject*>();
    // A row without a comment object yields an invalid QVariant, which callers read as an empty
    // string, false or 0.
    return comment ? comment->property(role) : QVariant();
  }
  QQuickItem* commentRow(const std::string& id) const {
    // A row with the right id is still passed over when keptAside() holds for it, so the search
    // goes on to another row of the same comment.
    for (QQuickItem* item : shownOfType(QStringLiteral("ChannelCommentRow")))
      if (commentOf(item, "id").toString().toStdString() == id && !keptAside(item)) return item;
    return nullptr;
  }

  // Ends with the feed in front and the post in view, closing the comments pane on the way if an
  // earlier step left it open.
  void arriveAtPost(int subject) {
    ASSERT_NO_FATAL_FAILURE(openChannel());
    if (commentsOpen()) {
      ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("commentsBack")));
      ASSERT_TRUE(waitUntil([&] { return !commentsOpen(); }, 5000));
    }
    // at() throws when the walk asks for more posts than furnish() made, instead of reading past
    // the end.
    const std::string id = posts.at(subject);
    // The lookup itself is passed, not its result, since the bubble may not exist until the feed
    // has been scrolled.
    ASSERT_TRUE(bringIntoView([&] { return postBubble(id); }, shown(QStringLiteral("channelFeed"))))
        << "post " << id << " is not in view";
  }
  // Works for posts[0] alone, although it takes an id: the wait below looks for comments[0], which
  // belongs to that post. The post must already be in view.
  void openComments(const std::string& post) {
    QQuickItem* bubble = postBubble(post);
    ASSERT_NE(bubble, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(findShownItem(bubble, QStringLiteral("postCommentsRow"))));
    ASSERT_TRUE(waitUntil([&] { return commentsOpen() && commentRow(comments[0]) != nullptr; }, 15000))
        << "the comments do not show";
  }
  // An open pane is reused as it is, on the assumption that it shows the comments of posts[0];
  // only a closed one is reached through the feed.
  void arriveAtComment(int subject) {
    ASSERT_NO_FATAL_FAILURE(openChannel());
    if (!commentsOpen()) {
      ASSERT_NO_FATAL_FAILURE(arriveAtPost(0));
      ASSERT_NO_FATAL_FAILURE(openComments(posts[0]));
    }
    const std::string id = comments.at(subject);
    ASSERT_TRUE(bringIntoView([&] { return commentRow(id); }, shown(QStringLiteral("commentsList"))))
        << "comment " << id << " is not in view";
  }

  // ---- the server, as the user's phone reads it ----
  ChannelPostDTO serverPost(const std::string& id) {
    for (const ChannelPostDTO& p : await(world().phone().api().channelPosts(kChannel, std::nullopt, 50)))
      if (p.id() == id) return p;
    // A post the server does not list comes back as a default DTO, not as an error, so whether it
    // exists is asked of serverHasPost().
    return {};
  }
  bool serverHasPost(const std::string& id) {
    const auto all = await(world().phone().api().channelPosts(kChannel, std::nullopt, 50));
    return std::any_of(all.begin(), all.end(), [&](const ChannelPostDTO& p) { return p.id() == id; });
  }
  // Searches the comments of posts[0] only; nullopt means that the comment is not among them.
  std::optional<ChannelCommentDTO> serverComment(const std::string& id) {
    for (const ChannelCommentDTO& c : await(world().phone().api().channelComments(posts[0], std::nullopt)).comments)
      if (c.id() == id) return c;
    return std::nullopt;
  }

  // Newest first, index 0 being the screen's own post and the later ones there for deletions.
  std::vector<std::string> posts;
  // Oldest first, all under posts[0].
  std::vector<std::string> comments;
};

}  // namespace

// The menu is walked twice and one of its entries takes a post away, so the walks use up two of
// the spare posts behind posts[0].
TEST_F(CrawlChannel, EveryEntryOfAPostsMenuAndEveryButtonOfItIsWalked) {
  // The paths given to expects() are patterns: [^/]+ stands for one path segment, so the id of any
  // post fits.
  const std::string postPath = "/v1/channels/posts/[^/]+";
  // Shared by the menu's reactions and the chip clicks. It compares how many chips there are with
  // how many reactions the server lists: "❤️2*" and "👍1" agree with a list of two. A post without
  // a reactions field keeps the wait going.
  const auto chipsAsOnServer = [this](int) {
    // The chips show what the server holds.
    ASSERT_TRUE(waitUntil(
        [&] {
          const ChannelPostDTO post = serverPost(posts[0]);
          return postBubble(posts[0]) && post.reactions &&
                 static_cast<std::size_t>(reactionChips(posts[0]).size()) == post.reactions->size();
        },
        10000))
        << "the reaction chips differ from the server's";
  };
  Screen menu;
  menu.name = QStringLiteral("Меню поста канала");
  menu.arrive = [this](int subject) { ASSERT_NO_FATAL_FAILURE(arriveAtPost(subject)); };
  menu.openMenu = [this](int subject) { ASSERT_NO_FATAL_FAILURE(rightClick(postBubble(posts.at(subject)))); };
  // A rule no walk meets counts as a failure unless marked sometimes(), and so does an offered
  // entry without a rule.
  menu.rules = {
      Rule(QStringLiteral("Реакция › *")).expects("PUT", postPath + "/reaction").then(chipsAsOnServer),
      Rule(QStringLiteral("Копировать текст")).then([this](int) {
        ASSERT_TRUE(waitUntil([&] { return clipboard() == QStringLiteral("Неделя в горах: маршрут и советы"); }, 5000))
            << clipboard().toStdString();
      }),
      Rule(QStringLiteral("Копировать ссылку")).then([this](int) {
        const QString link =
            QStringLiteral("plimo://channel/%1/post/%2").arg(kChannel, QString::fromStdString(posts[0]));
        ASSERT_TRUE(waitUntil([&] { return clipboard() == link; }, 5000)) << clipboard().toStdString();
      }),
      Rule(QStringLiteral("Изменить")).then([this](int) {
        QQuickItem* banner = waitShown(QStringLiteral("editBanner"));
        ASSERT_NE(banner, nullptr) << "no edit banner over the composer";
        const auto buttons = clickablesUnder(banner, window());
        ASSERT_FALSE(buttons.empty());
        // The banner's last clickable is taken as the one that dismisses it. The edit is dropped,
        // which leaves the post's text as the copy rule expects it.
        click(stillCentre(buttons.back().item));
        ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("editBanner")); }, 5000));
      }),
      Rule(QStringLiteral("Выключить комментарии"))
          .expects("PUT", postPath + "/comments-enabled")
          .then([this](int subject) {
            ASSERT_TRUE(waitUntil([&] { return serverPost(posts[0]).comments_enabled == false; }, 10000));
            QQuickItem* bubble = postBubble(posts[0]);
            // A post with comments shows its lock beside them.
            ASSERT_TRUE(waitUntil(
                [&] {
                  QObject* post = bubble->property("post").value<QObject*>();
                  return post && post->property("locked").toBool();
                },
                5000))
                << "the post does not show its comments locked";
            // Back on, through the menu as well.
            ASSERT_NO_FATAL_FAILURE(rightClick(postBubble(posts.at(subject))));
            // The next walk needs «Выключить комментарии» on offer again, so the rule undoes its
            // own change before it ends.
            ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Включить комментарии")));

            ASSERT_TRUE(waitUntil([&] { return serverPost(posts[0]).comments_enabled != false; }, 10000));
          }),
      Rule(QStringLiteral("Включить комментарии")).sometimes(),
      Rule(QStringLiteral("Удалить у всех")).expects("DELETE", postPath).takesSubject().then([this](int subject) {
        const std::string id = posts.at(subject);
        ASSERT_TRUE(waitUntil([&] { return postBubble(id) == nullptr; }, 10000)) << "the post stays";
        // A missing bubble may only mean that the row is out of view, so the server is asked too.
        EXPECT_FALSE(serverHasPost(id));
      }),
  };

  Screen buttons;
  buttons.name = QStringLiteral("Кнопки поста канала");
  // Before each chip is clicked the user's reaction is put back, through
  // the post's menu, to Анна's ❤️; Борис keeps his 👍. So whatever the
  // click before did, both chips are there: ❤️ 2 (the user's own) and 👍 1.
  QStringList bothChips{QStringLiteral("❤️2*"), QStringLiteral("👍1")};
  // reactionChips() returns a sorted list; the expected one has to be in the same order for == to
  // hold.
  bothChips.sort();
  buttons.arrive = [this, bothChips](int subject) {
    ASSERT_NO_FATAL_FAILURE(arriveAtPost(subject));
    // Nothing is sent when the chips are already right. After a click on 👍 they can read "❤️1" and
    // "👍2*", and then the menu is used to restore them.
    if (reactionChips(posts[0]) == bothChips) return;
    ASSERT_NO_FATAL_FAILURE(rightClick(postBubble(posts[0])));
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Реакция › ❤️")));
    ASSERT_TRUE(waitUntil([&] { return reactionChips(posts[0]) == bothChips; }, 10000))
        << "the chips show " << reactionChips(posts[0]).join(QLatin1Char(' ')).toStdString();
  };
  buttons.buttons = [this](int) { return postBubble(posts[0]); };
  buttons.rules = {
      Rule(QStringLiteral("postReaction*")).expects("PUT", postPath + "/reaction").then(chipsAsOnServer),
      Rule(QStringLiteral("postCommentsRow")).then([this](int) {
        ASSERT_TRUE(waitUntil([&] { return commentsOpen(); }, 5000)) << "no comments pane";
      }),
  };

  ASSERT_NO_FATAL_FAILURE(openChannel());
  ASSERT_NO_FATAL_FAILURE(walk(menu, QStringLiteral("после запуска, комментарии не открывались")));
  // Comes after the first menu walk because one of these buttons opens the comments, which that
  // walk needs still unopened.
  ASSERT_NO_FATAL_FAILURE(walk(buttons, QStringLiteral("после запуска")));
  // The button walk may end with the comments pane in front; this closes it so that openComments()
  // finds the bubble.
  ASSERT_NO_FATAL_FAILURE(arriveAtPost(0));
  ASSERT_NO_FATAL_FAILURE(openComments(posts[0]));
  ASSERT_NO_FATAL_FAILURE(walk(menu, QStringLiteral("после открытия комментариев")));
  ASSERT_NO_FATAL_FAILURE(walk(buttons, QStringLiteral("после открытия комментариев")));
}

// Two walks of the menu delete two of the four recorded comments; comments[0] stays for the like
// button and for openComments().
TEST_F(CrawlChannel, EveryEntryOfACommentsMenuAndItsLikeAreWalked) {
  const std::string commentPath = "/v1/channels/comments/[^/]+";
  Screen menu;
  menu.name = QStringLiteral("Меню комментария");
  menu.arrive = [this](int subject) { ASSERT_NO_FATAL_FAILURE(arriveAtComment(subject)); };
  menu.openMenu = [this](int subject) {
    QQuickItem* row = commentRow(comments.at(subject));
    ASSERT_NE(row, nullptr);
    // The click is aimed at the comment's body inside the row, so the row is checked for null
    // before the search in it.
    ASSERT_NO_FATAL_FAILURE(rightClick(findShownItem(row, QStringLiteral("commentBody"))));
  };
  menu.rules = {
      Rule(QStringLiteral("Ответить")).then([this](int) {
        ASSERT_NE(waitShown(QStringLiteral("replyBar")), nullptr) << "no reply bar";
        const auto buttons = clickablesUnder(shown(QStringLiteral("replyBar")), window());
        ASSERT_FALSE(buttons.empty());
        // Closes the reply bar through its last clickable, so that the next entry starts with a
        // plain composer.
        click(stillCentre(buttons.back().item));
        ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("replyBar")); }, 5000));
      }),
      Rule(QStringLiteral("Скопировать")).then([this](int) {
        ASSERT_TRUE(waitUntil([&] { return clipboard() == QStringLiteral("Вопрос про маршрут 1"); }, 5000))
            << clipboard().toStdString();
      }),
      Rule(QStringLiteral("Удалить")).expects("DELETE", commentPath).takesSubject().then([this](int subject) {
        const std::string id = comments.at(subject);
        // A deleted comment may vanish from the server's list or stay in it flagged as deleted;
        // both are accepted, and the row below is judged the same way.
        ASSERT_TRUE(waitUntil([&] { return !serverComment(id) || serverComment(id)->deleted == true; }, 10000));
        QQuickItem* row = nullptr;
        ASSERT_TRUE(waitUntil([&] { return !(row = commentRow(id)) || row->property("deleted").toBool(); }, 5000))
            << "the comment still shows";
      }),
  };

  Screen like;
  like.name = QStringLiteral("Строка комментария");
  like.arrive = [this](int) { ASSERT_NO_FATAL_FAILURE(arriveAtComment(0)); };
  like.buttons = [this](int) { return commentRow(comments[0]); };
  // The method is a pattern with three choices because the same button both gives and takes back
  // the like, and it is clicked in both walks.
  like.rules = {
      Rule(QStringLiteral("commentLike")).expects("(PUT|POST|DELETE)", commentPath + "/like").then([this](int) {
        // The heart and its count are the server's.
        ASSERT_TRUE(waitUntil(
            [&] {
              const auto c = serverComment(comments[0]);
              QQuickItem* row = commentRow(comments[0]);
              if (!c || !row) return false;
              // Fields the server leaves out count as not liked and 0 likes, matching what
              // commentOf() gives for absent values.
              return commentOf(row, "liked").toBool() == c->liked_by_me.value_or(false) &&
                     commentOf(row, "likeCount").toInt() == c->like_count.value_or(0);
            },
            10000))
            << "the like differs from the server's";
      }),
      Rule(QStringLiteral("commentBubble")).notWalked(QStringLiteral("its click is a double click: the like above")),
  };

  ASSERT_NO_FATAL_FAILURE(walk(menu, QStringLiteral("комментарии открыты впервые")));
  ASSERT_NO_FATAL_FAILURE(walk(like, QStringLiteral("комментарии открыты впервые")));
  // A round through the feed and back into the same comments.
  ASSERT_NO_FATAL_FAILURE(arriveAtPost(0));
  // The pane was closed just before, so this truly opens it anew; arriveAtComment() alone would
  // have kept using the open one.
  ASSERT_NO_FATAL_FAILURE(openComments(posts[0]));
  ASSERT_NO_FATAL_FAILURE(walk(menu, QStringLiteral("комментарии открыты снова")));
  ASSERT_NO_FATAL_FAILURE(walk(like, QStringLiteral("комментарии открыты снова")));
}

TEST_F(CrawlChannel, EveryButtonAndEntryOfTheChannelHeaderIsWalked) {
  // Converting the first literal to std::string makes the + valid, as two plain character pointers
  // cannot be added.
  const std::string channelPath = std::string("/v1/channels/") + kChannel;
  Screen header;
  header.name = QStringLiteral("Заголовок канала");
  header.arrive = [this](int) { ASSERT_NO_FATAL_FAILURE(openChannel()); };
  // The header is found by its type; with none shown the walk gets nullptr.
  header.buttons = [this](int) {
    const auto found = shownOfType(QStringLiteral("ChannelHeader"));
    return found.empty() ? nullptr : found.front();
  };
  header.rules = {
      Rule(QStringLiteral("channelBell")).expects("PUT", channelPath + "/mute"),
      Rule(QStringLiteral("channelInviteLink")).expects("POST", channelPath + "/invites").then([](int) {
        ASSERT_TRUE(waitUntil(
            [] {
              // Only the start of the link is checked, and either scheme will do.
              return clipboard().startsWith(QStringLiteral("plimo://")) ||
                     clipboard().startsWith(QStringLiteral("https://"));
            },
            5000))
            << "the clipboard holds «" << clipboard().toStdString() << "»";
      }),
      Rule(QStringLiteral("channelMenuButton")).then([this](int) {
        ASSERT_TRUE(waitUntil([&] { return !openMenus(window()).empty(); }, 5000));
      }),
  };
  Screen menu;
  menu.name = QStringLiteral("Меню канала");
  menu.arrive = header.arrive;
  // Unlike the post and comment menus, this one opens from a click on a header button, not from a
  // right click.
  menu.openMenu = [this](int) { ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("channelMenuButton"))); };
  menu.rules = {
      Rule(QStringLiteral("Закрепить")).then([this](int) {
        // Pinned, the channel's row leads the chat list; the menu says so
        // and takes it back.
        ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("channelMenuButton")));
        // Unpinning restores the state in which «Закрепить» is offered, which the second walk
        // relies on.
        ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Открепить")));
      }),
      Rule(QStringLiteral("Открепить")).sometimes(),
      Rule(QStringLiteral("Покинуть канал")).sometimes().notWalked(QStringLiteral("the owner is not offered it")),
  };

  ASSERT_NO_FATAL_FAILURE(walk(header, QStringLiteral("после запуска")));
  ASSERT_NO_FATAL_FAILURE(walk(menu, QStringLiteral("после запуска")));
  ASSERT_NO_FATAL_FAILURE(openComments(posts[0]));
  // The header's arrival does not close the comments pane, so it is closed here and the second
  // round starts from the feed.
  ASSERT_NO_FATAL_FAILURE(arriveAtPost(0));
  ASSERT_NO_FATAL_FAILURE(walk(header, QStringLiteral("после открытия комментариев")));
  ASSERT_NO_FATAL_FAILURE(walk(menu, QStringLiteral("после открытия комментариев")));
}
