// The sticker library against the test server (load states, catalog, packs,
// adding and removing) and in demonstration mode, plus the pack line.

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PlimoMac/Services/Stickers/StickerDownloads.h"
#include "PlimoMac/Services/Stickers/StickerLibrary.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

using Load = StickerLibrary::Load;

// The constructor signs the client in and puts three packs on the server, but does not start the
// library. Each test decides when, or whether, the library gets the client.
class StickerLibraryTest : public ::testing::Test {
 protected:
  StickerLibraryTest() {
    api->setDeviceToken(me.token);
    for (const auto& [id, kind, title] : {std::tuple{"cats", "sticker", "Коты"}, std::tuple{"foxes", "sticker", "Лисы"},
                                          std::tuple{"smiles", "emoji", "Смайлы"}}) {
      // Every pack holds exactly one sticker, which the pack test counts on.
      server.hook("POST", QStringLiteral("/test/sticker-packs"),
                  Json{{"pack_id", id}, {"kind", kind}, {"title", title},
                       {"stickers", {{{"sticker_id", std::string(id) + "-1"}}}}});
    }
  }

  // Keeps the library's order, so comparisons with it also check the order of the packs.
  std::vector<std::string> mineIDs() const {
    std::vector<std::string> ids;
    for (const auto& p : library.mine()) ids.push_back(p.pack_id);
    return ids;
  }
  // Matches by prefix, so asking for the catalog path also finds requests for single packs below
  // it.
  std::vector<RecordedRequest> requestsTo(const std::string& prefix) {
    std::vector<RecordedRequest> found;
    for (auto& r : server.requests())
      if (r.path.starts_with(prefix)) found.push_back(std::move(r));
    return found;
  }

  TestServer server;
  TestDevice me = server.createAccount("alice");
  std::shared_ptr<APIClient> api = std::make_shared<APIClient>(ServerConfig{server.apiBase(), server.wsURL()});
  QTemporaryDir folder;
  // Declared before the library, which holds a pointer to it, so it is created first and destroyed
  // last.
  StickerDownloads downloads{folder.path()};
  StickerLibrary library{&downloads};
};

// The kind is optional so that a pack without one can be put into the demonstration catalog.
StickerPackDTO demoPack(std::string id, std::optional<std::string> kind, std::string title, bool added) {
  StickerPackDTO p;
  p.pack_id = std::move(id);
  p.kind = std::move(kind);
  p.title = std::move(title);
  p.added = added;
  return p;
}

}  // namespace

TEST_F(StickerLibraryTest, StartHandsTheClientOnAndLoadsTheUsersPacks) {
  await(api->addStickerPack("foxes"));
  await(api->addStickerPack("cats"));
  library.start(api);
  EXPECT_EQ(library.api(), api);
  // Has to be checked before anything waits: the first turn of the event loop hands the client to
  // the downloader.
  EXPECT_EQ(downloads.api(), nullptr);  // on the next turn, not inside the caller's step
  ASSERT_TRUE(waitUntil([&] { return library.load() == Load::ready; }));
  EXPECT_EQ(downloads.api(), api);
  // The order in which the user added them, not the one in which the server got them.
  EXPECT_EQ(mineIDs(), (std::vector<std::string>{"foxes", "cats"}));
}

TEST_F(StickerLibraryTest, LoadStatesThroughFailuresAndSuccess) {
  std::vector<Load> states;
  // Connected before start(), so that the very first change to loading is recorded too.
  QObject::connect(&library, &StickerLibrary::loadChanged, [&] { states.push_back(library.load()); });
  server.injectFault("GET", "/v1/stickers/mine", 500, "down");
  library.start(api);
  ASSERT_TRUE(waitUntil([&] { return library.load() == Load::failed; }));
  EXPECT_TRUE(library.mine().empty());

  // A retry after a failure passes through loading.
  await(api->addStickerPack("cats"));
  await(library.reload());
  EXPECT_EQ(states, (std::vector<Load>{Load::loading, Load::failed, Load::loading, Load::ready}));
  EXPECT_EQ(mineIDs(), std::vector<std::string>{"cats"});

  // Once loaded, a reload stays ready, and a failed one keeps the old list.
  states.clear();
  // The reply has status 200, but its packs are a number instead of a list. An unreadable answer
  // counts as a failure just like an error status.
  server.injectFault("GET", "/v1/stickers/mine", 200, "{\"packs\": 5}");
  await(library.reload());
  EXPECT_TRUE(states.empty());
  EXPECT_EQ(library.load(), Load::ready);
  EXPECT_EQ(mineIDs(), std::vector<std::string>{"cats"});
}

TEST_F(StickerLibraryTest, OnlyTheNewestOfOverlappingReloadsIsApplied) {
  library.start(api);
  ASSERT_TRUE(waitUntil([&] { return library.load() == Load::ready; }));
  // The first reload's answer (the empty list) arrives late, after the
  // reload that follows adding a pack.
  server.injectFault("GET", "/v1/stickers/mine", 200, "{\"packs\": []}", 1, Json{{"delay_ms", 600}});
  // Sent first, so it takes the one delayed answer. The reload that toggle() makes is newer and
  // gets the real list.
  auto slow = library.reload();
  // The second argument tells whether the user has the pack now, and the answer is the state
  // afterwards: false in, true out means it was added.
  EXPECT_EQ(await(library.toggle("cats", false)), true);
  EXPECT_EQ(mineIDs(), std::vector<std::string>{"cats"});
  // Waits until the late, empty list has arrived. If it were applied, the pack just added would
  // vanish.
  await(std::move(slow));
  EXPECT_EQ(mineIDs(), std::vector<std::string>{"cats"});
}

TEST_F(StickerLibraryTest, CatalogPacksAndToggleAskTheServer) {
  library.start(api);
  ASSERT_TRUE(waitUntil([&] { return library.load() == Load::ready; }));
  // The spaces around the text are cut off before it is sent, as the recorded query shows. An
  // empty text leaves the q parameter out altogether.
  const auto stickers = await(library.catalog("sticker", " Лис "));
  ASSERT_TRUE(stickers.has_value());
  ASSERT_EQ(stickers->size(), 1u);
  EXPECT_EQ((*stickers)[0].pack_id, "foxes");
  await(library.catalog("emoji", ""));
  // Taken before any single pack is requested, since those paths begin the same way and would be
  // counted as well.
  const auto queries = requestsTo("/v1/stickers/packs");
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0].query, "limit=30&offset=0&kind=sticker&q=%D0%9B%D0%B8%D1%81");
  EXPECT_EQ(queries[1].query, "limit=30&offset=0&kind=emoji");

  // The id is put into lower case before it goes into the path.
  const auto cats = await(library.pack("CATS"));
  ASSERT_TRUE(cats.has_value());
  EXPECT_EQ(cats->stickers->size(), 1u);
  EXPECT_EQ(requestsTo("/v1/stickers/packs/").back().path, "/v1/stickers/packs/cats");
  EXPECT_EQ(await(library.pack("nope")), std::nullopt);

  EXPECT_EQ(await(library.toggle("smiles", false)), true);
  EXPECT_EQ(mineIDs(), std::vector<std::string>{"smiles"});
  EXPECT_EQ(await(library.toggle("smiles", true)), false);
  EXPECT_TRUE(library.mine().empty());

  // A refused change changes nothing and reloads nothing.
  const std::size_t reloads = requestsTo("/v1/stickers/mine").size();
  // A refusal answers with no value, which keeps it apart from false, the answer after a removal.
  EXPECT_EQ(await(library.toggle("nope", false)), std::nullopt);
  server.injectFault("GET", "/v1/stickers/packs", 500, "down");
  EXPECT_EQ(await(library.catalog("sticker", "")), std::nullopt);
  // The failed POST falls under the same prefix and makes the difference 1. A reload after it
  // would make it 2.
  EXPECT_EQ(requestsTo("/v1/stickers/mine").size() - reloads, 1u);  // only the failed toggle's POST
}

TEST_F(StickerLibraryTest, WithoutClientOrDemoCatalogNothingHappens) {
  EXPECT_EQ(await(library.catalog("sticker", "")), std::nullopt);
  EXPECT_EQ(await(library.pack("cats")), std::nullopt);
  EXPECT_EQ(await(library.toggle("cats", false)), std::nullopt);
  await(library.reload());
  // Without a client a reload returns before it changes the state, so the library is neither
  // loading nor failed.
  EXPECT_EQ(library.load(), Load::idle);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(StickerLibraryTest, DemonstrationCatalogAnswersLocally) {
  library.setMockCatalog(std::vector<StickerPackDTO>{
      demoPack("9AC4-1", "sticker", "Коты", true), demoPack("9ac4-2", "sticker", "Лисы и друзья", true),
      demoPack("9ac4-3", "emoji", "Погода", false), demoPack("9ac4-4", std::nullopt, "Лисы без вида", false),
      demoPack("9ac4-5", "sticker", "Еда", false)});
  // The state is set by hand, as no server answer will ever move it to ready here.
  library.setLoad(Load::ready);

  // Spaces and tabs are trimmed and case is ignored, for Cyrillic too, so the text is found at the
  // start of a longer title.
  const auto found = await(library.catalog("sticker", " \tЛИСЫ \t"));
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 1u);  // the pack without a kind is never found
  EXPECT_EQ((*found)[0].pack_id, "9ac4-2");
  // A blank query filters by kind alone: packs 1, 2 and 5 are stickers, while the emoji pack and
  // the one without a kind stay out.
  for (const std::string query : {"", "   "}) EXPECT_EQ(await(library.catalog("sticker", query))->size(), 3u);
  EXPECT_EQ(await(library.catalog("emoji", ""))->size(), 1u);

  // The catalog spells this id with capitals, so ids are compared without regard to case.
  EXPECT_EQ(await(library.pack("9ac4-1"))->title, "Коты");
  EXPECT_EQ(await(library.pack("9AC4-9")), std::nullopt);

  // Created after setLoad() above, whose own signal would otherwise be counted.
  QSignalSpy loadChanged(&library, &StickerLibrary::loadChanged);
  EXPECT_EQ(await(library.toggle("9ac4-1", true)), false);
  // Packs 1 and 2 started as added. Removing the first leaves the second, and pack 5 then joins
  // behind it.
  EXPECT_EQ(mineIDs(), std::vector<std::string>{"9ac4-2"});
  EXPECT_EQ(await(library.toggle("9ac4-5", false)), true);
  EXPECT_EQ(mineIDs(), (std::vector<std::string>{"9ac4-2", "9ac4-5"}));
  EXPECT_EQ(loadChanged.count(), 0);
  EXPECT_EQ(library.load(), Load::ready);
  EXPECT_TRUE(server.requests().empty());
}

// The stated count wins over the length of the sticker list: 7 with a list of 3 shows 7. Without a
// count the list's length is used, and without either 0. An author of blanks is dropped together
// with its separator, and the animation note appears only when the flag is true.
TEST(StickerPackSubtitle, AuthorCountAndAnimation) {
  const auto pack = [](std::optional<std::string> author, std::optional<std::int64_t> count,
                       std::optional<std::size_t> stickers, std::optional<bool> animated) {
    StickerPackDTO p;
    p.pack_id = "p";
    p.author = std::move(author);
    p.count = count;
    if (stickers) {
      StickerDTO one;
      one.sticker_id = "s";
      p.stickers = std::vector<StickerDTO>(*stickers, one);
    }
    p.animated = animated;
    return p;
  };
  const std::pair<StickerPackDTO, const char*> cases[] = {
      {pack(" \t ", std::nullopt, 12, true), "12 шт. · анимированные"},
      {pack("Аня", 5, std::nullopt, false), "Аня · 5 шт."},
      {pack("\tАня Петрова ", std::nullopt, std::nullopt, std::nullopt), "Аня Петрова · 0 шт."},
      {pack(std::nullopt, 7, 3, true), "7 шт. · анимированные"},
  };
  for (const auto& [p, text] : cases) EXPECT_EQ(StickerLibrary::subtitle(p), QString::fromUtf8(text)) << text;
}

TEST(StickerLibraryState, SheetValuesNotifyOnlyOnChange) {
  QTemporaryDir folder;
  StickerDownloads downloads{folder.path()};
  StickerLibrary library{&downloads};
  QSignalSpy sheet(&library, &StickerLibrary::packSheetChanged);
  library.setPackSheetID(QStringLiteral("9AC4-1"));
  library.setPackSheetID(QStringLiteral("9AC4-1"));
  ASSERT_TRUE(library.packSheet().has_value());
  EXPECT_EQ(library.packSheet()->id, "9AC4-1");  // exactly as given
  library.setPackSheet(std::nullopt);
  EXPECT_EQ(library.packSheetID(), QString());
  // One signal for the first id and one for clearing it. Setting the same id again sends none.
  EXPECT_EQ(sheet.count(), 2);
}
