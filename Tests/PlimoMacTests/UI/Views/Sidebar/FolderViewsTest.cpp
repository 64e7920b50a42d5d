// The folder tabs, the chat picker and the folder editor over a real
// application state: counts and badges, moving and deleting folders, the
// picker's search and set, and the editor's validation, picks and removals.

#include "PlimoMac/Views/Sidebar/FolderViews.h"
#include "PlimoModels/Json.h"
#include "PlimoStore/Keychain.h"
#include "Support/ViewState.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Keeps the state's own order, so comparing the result checks the position of the folders as well
// as which ones are there.
std::vector<std::string> folderIDs(const AppState& state) {
  std::vector<std::string> out;
  for (const ChatFolder& folder : state.folders()->folders()) out.push_back(folder.id);
  return out;
}

// Gives an empty map when no row has the id. Reads from it then yield zero, false or an empty
// text, so a check that expects such a value doesn't prove that the pill exists.
QVariantMap pill(const FolderTabsLogic& tabs, const QString& id) {
  for (const QVariantMap& row : const_cast<FolderTabsLogic&>(tabs).pills()->rows())
    if (row.value("id").toString() == id) return row;
  return {};
}

// A row without a title adds an empty entry instead of being skipped, so the length of the result
// is the number of rows.
QStringList titles(KeyedListModel& model) {
  QStringList out;
  for (const QVariantMap& row : model.rows()) out << row.value("title").toString();
  return out;
}

}  // namespace

TEST(FolderTabs, BadgeText) {
  // The edges of the three ranges: nothing up to 0, the exact number from 1 to 99, and the capped
  // text from 100 on.
  const std::vector<std::pair<std::int64_t, QString>> cases = {
      {-1, ""}, {0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {4000, "99+"}};
  for (const auto& [unread, text] : cases) EXPECT_EQ(folderBadgeText(unread), text) << unread;
}

// The badge counts chats, not messages: three unmuted chats with 2, 14 and 1 unread messages make
// 3, not 17.
TEST(FolderTabs, CountChatsWithUnreadMessagesNeverMutedOnes) {
  ViewState view;
  view.fillSample();
  FolderTabsLogic tabs;
  tabs.setState(&view.state());
  // anna 2, team 14, news 1; the club's 5 are muted.
  EXPECT_EQ(pill(tabs, "").value("unread").toLongLong(), 3);
  EXPECT_EQ(pill(tabs, "").value("label").toString(), "Все чаты");
  EXPECT_TRUE(pill(tabs, "").value("selected").toBool());
  EXPECT_EQ(pill(tabs, "fwork").value("unread").toLongLong(), 1);
  // The label is the folder's icon and its name joined by a space.
  EXPECT_EQ(pill(tabs, "fwork").value("label").toString(), "💼 Работа");
  EXPECT_EQ(pill(tabs, "fpeople").value("badge").toString(), "1");
  EXPECT_EQ(tabs.selectedKey(), "all");

  // The selection lives in the folder state. The tabs write it there, and both the pill and the
  // key must follow from it.
  tabs.select("fwork");
  EXPECT_EQ(view.state().folders()->selectedFolderID(), "fwork");
  EXPECT_TRUE(pill(tabs, "fwork").value("selected").toBool());
  EXPECT_EQ(tabs.selectedKey(), "fwork");
}

TEST(FolderTabs, MovesOfferedByPositionAndStored) {
  ViewState view;
  // Signed in: the folders kept on this computer are that account's.
  view.state().folders()->loadLocalFolders("me", false);
  view.fillSample();
  AppState& state = view.state();
  // Replaces the sample's folders with three, so that there is a first, a middle and a last one to
  // move.
  state.folders()->setFolders({ChatFolder("a", "A"), ChatFolder("b", "B"), ChatFolder("c", "C")});
  FolderTabsLogic tabs;
  tabs.setState(&state);
  EXPECT_FALSE(tabs.canMoveLeft("a"));
  EXPECT_TRUE(tabs.canMoveRight("a"));
  EXPECT_TRUE(tabs.canMoveLeft("c"));
  EXPECT_FALSE(tabs.canMoveRight("c"));

  // From a, b, c the first move swaps a with b and gives b, a, c; the second swaps c with a and
  // gives b, c, a.
  tabs.moveRight("a");
  EXPECT_EQ(folderIDs(state), (std::vector<std::string>{"b", "a", "c"}));
  tabs.moveLeft("c");
  EXPECT_EQ(folderIDs(state), (std::vector<std::string>{"b", "c", "a"}));
  // The record is read back from the defaults under the account's key, which is why the account
  // had to be loaded first. It must hold the order after the second move, with a at index 2.
  const auto stored = json::tryParse(view.defaults().string(FoldersState::recordKey("me"))->toStdString());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)["folders"][2]["id"], "a");
  // The time is compared exactly and in milliseconds, so this holds only while the state's clock
  // gives that very instant.
  EXPECT_EQ((*stored)["updatedAt"], Json(std::int64_t{1790686800000}));

  // A single folder is first and last at once, so neither move is offered.
  state.folders()->setFolders({ChatFolder("only", "Одна")});
  EXPECT_FALSE(tabs.canMoveLeft("only"));
  EXPECT_FALSE(tabs.canMoveRight("only"));
}

TEST(FolderTabs, DeletingAfterConfirmationClearsItsSelection) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  FolderTabsLogic tabs;
  tabs.setState(&state);
  // Selected first, so that the deletion has a selection to clear.
  tabs.select("fwork");

  tabs.askDelete("fwork");
  // The question names the folder without its icon, unlike the pill's label.
  EXPECT_EQ(tabs.deleteTitle(), "Удалить папку «Работа»?");
  // endDelete only ends the question. Without confirmDelete before it the folder stays, so the
  // same call serves both a cancelled and a confirmed deletion.
  tabs.endDelete();  // cancelled
  EXPECT_EQ(tabs.deletingID(), "");
  EXPECT_EQ(state.folders()->folders().size(), 2u);

  tabs.askDelete("fwork");
  tabs.confirmDelete();
  tabs.endDelete();
  EXPECT_EQ(folderIDs(state), std::vector<std::string>{"fpeople"});
  EXPECT_EQ(state.folders()->selectedFolderID(), std::nullopt);
  EXPECT_EQ(tabs.selectedKey(), "all");
}

TEST(FolderTabs, AddOpensTheEditorWithoutAddingAFolder) {
  ViewState view;
  view.fillSample();
  FolderTabsLogic tabs;
  tabs.setState(&view.state());
  // Adding only puts a draft with a new id into the folder editor's slot. The list of folders
  // grows when the editor saves, so it still has the sample's two here.
  tabs.add();
  ASSERT_TRUE(view.state().folders()->folderEditor().has_value());
  EXPECT_TRUE(view.state().folders()->folderEditor()->id.starts_with("f"));
  EXPECT_EQ(view.state().folders()->folders().size(), 2u);
  // Editing takes the same slot, so the stored folder replaces the draft left there by add.
  tabs.edit("fpeople");
  EXPECT_EQ(view.state().folders()->folderEditor()->name, "Люди");
}

TEST(ChatPicker, SearchesEveryChatByTitleWithoutTrimming) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  auto threads = state.chatList()->threadRows();
  // This thread and the request set below belong to the same person, which makes the chat a
  // request that the picker must still list.
  threads.push_back(ViewState::chat("peer:req", "Незнакомец", 1));
  state.chatList()->setThreads(threads);
  state.directory()->setRequests({ViewState::request("req")});
  ChatPickerLogic picker;
  picker.setState(&state);
  picker.begin({});

  struct Case {
    QString query;
    QStringList titles;
  };
  // Case is ignored, but spaces count as typed: "клуб " finds nothing because the title ends right
  // after the word, while " клуб" matches the space inside "Лыжный клуб".
  const std::vector<Case> cases = {
      // Every chat of the threads, in their order, requests included; no channels.
      {"", {"Анна Петрова", "Команда Plimo", "Борис", "Лыжный клуб", "Заметки", "Незнакомец"}},
      {"БОРИС", {"Борис"}},
      {"plimo", {"Команда Plimo"}},
      {"клуб ", {}},
      {" клуб", {"Лыжный клуб"}},
      {"нет такого", {}},
  };
  for (const Case& c : cases) {
    picker.setQuery(c.query);
    EXPECT_EQ(titles(*picker.offered()), c.titles) << c.query.toStdString();
  }
}

// Chats are offered only while the sheet is up; a change of the chat list
// meanwhile costs nothing and shows at the next opening.
TEST(ChatPicker, OffersChatsOnlyWhileUp) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  ChatPickerLogic picker;
  picker.setState(&state);
  EXPECT_TRUE(titles(*picker.offered()).isEmpty());

  picker.begin({});
  EXPECT_TRUE(picker.active());
  const QStringList before = titles(*picker.offered());
  ASSERT_FALSE(before.isEmpty());

  picker.setActive(false);
  EXPECT_TRUE(titles(*picker.offered()).isEmpty());
  // The list is changed while the picker is down. The offer must stay empty now and hold the new
  // chat, last as in the threads, after the next begin.
  auto threads = state.chatList()->threadRows();
  threads.push_back(ViewState::chat("peer:new", "Новый чат", 1));
  state.chatList()->setThreads(threads);
  EXPECT_TRUE(titles(*picker.offered()).isEmpty());

  picker.begin({});
  QStringList after = before;
  after.push_back("Новый чат");
  EXPECT_EQ(titles(*picker.offered()), after);
}

TEST(ChatPicker, CountsAndReturnsTheWholeSet) {
  ViewState view;
  view.fillSample();
  ChatPickerLogic picker;
  picker.setState(&view.state());
  // One of the two ids has no chat in the offered list. It must still be counted and returned, or
  // opening and closing the picker would drop it from the folder.
  picker.begin({"peer:gone", "peer:anna"});
  picker.setQuery("нет такого");
  // The count is of the whole picked set, so a search that matches no chat leaves it at 2.
  EXPECT_EQ(picker.pickedCount(), 2);
  picker.setQuery("");
  // Two toggles cancel out, so boris is not in the result. The result comes sorted by id, not in
  // the order given to begin.
  picker.toggle("peer:boris");
  picker.toggle("peer:boris");
  EXPECT_EQ(picker.result(), (QStringList{"peer:anna", "peer:gone"}));
  picker.toggle("peer:anna");
  EXPECT_EQ(picker.result(), QStringList{"peer:gone"});
  // With the search empty again the first row is anna, who was just unticked.
  EXPECT_FALSE(picker.offered()->rows()[0].value("ticked").toBool());
  // A new opening starts from the caller's set with an empty search.
  picker.setQuery("x");
  picker.begin({"group:team"});
  EXPECT_EQ(picker.query(), "");
  EXPECT_EQ(picker.pickedCount(), 1);
}

TEST(FolderEditor, SaveValidatesNameThenInclusions) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  FolderEditorLogic editor;
  editor.setState(&state);
  // The draft counts as new because the state has no folder with this id.
  editor.begin(ChatFolder("fnew", ""));
  EXPECT_TRUE(editor.isNew());
  EXPECT_EQ(editor.heading(), "Новая папка");

  editor.setName(" \t  ");
  // Saving trims the name in the form even when it refuses, so a name of blanks is left empty.
  EXPECT_FALSE(editor.save());
  EXPECT_EQ(editor.error(), "Введите название папки");
  EXPECT_EQ(editor.name(), "");

  // Exclusions do not count as inclusions.
  editor.setName("  Учёба ");
  editor.setExcludeMuted(true);
  editor.setExcludeRead(true);
  editor.applyPick("exclude", {"peer:anna"});
  // The name passes now, so the second check is the one that stops it: the muted and read filters
  // and an excluded chat only narrow a folder and give it nothing to show.
  EXPECT_FALSE(editor.save());
  EXPECT_EQ(editor.error(), "Добавьте хотя бы один чат или тип чатов");
  EXPECT_EQ(editor.name(), "Учёба");
  EXPECT_EQ(state.folders()->folders().size(), 2u);

  // A name another folder has is fine; the new folder goes last and is selected.
  editor.setName("Работа");
  // One type of chats is enough as an inclusion, without any single chat picked.
  editor.setChannels(true);
  EXPECT_TRUE(editor.save());
  EXPECT_EQ(editor.error(), "");
  EXPECT_EQ(folderIDs(state), (std::vector<std::string>{"fwork", "fpeople", "fnew"}));
  EXPECT_EQ(state.folders()->selectedFolderID(), "fnew");
  EXPECT_FALSE(state.folders()->folderEditor().has_value());
}

TEST(FolderEditor, ExistingFolderKeepsItsPlaceAndPinsCountAsInclusions) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  ChatFolder pinnedOnly("fwork", "Работа");
  // Neither a type of chats nor an included chat is set, so the pin alone has to satisfy the
  // inclusion check.
  pinnedOnly.pinned = {"peer:boris"};
  FolderEditorLogic editor;
  editor.setState(&state);
  editor.begin(pinnedOnly);
  EXPECT_FALSE(editor.isNew());
  EXPECT_EQ(editor.heading(), "Папка");
  EXPECT_TRUE(editor.save());
  // The id is already in the list, so saving replaces that entry where it stands instead of adding
  // one at the end.
  EXPECT_EQ(folderIDs(state), (std::vector<std::string>{"fwork", "fpeople"}));
  EXPECT_EQ(state.folders()->folders()[0].pinned, std::vector<std::string>{"peer:boris"});
  EXPECT_FALSE(state.folders()->folders()[0].groups);
}

TEST(FolderEditor, PicksKeepTheSetsApartAndDropPins) {
  ViewState view;
  view.fillSample();
  ChatFolder folder("fwork", "Работа");
  folder.include = {"peer:anna", "group:team"};
  folder.exclude = {"peer:boris"};
  // Every listed chat is pinned, the excluded one too, so each pick below shows which pins it
  // drops and that the rest keep their order.
  folder.pinned = {"peer:anna", "group:team", "peer:boris"};
  FolderEditorLogic editor;
  editor.setState(&view.state());
  editor.begin(folder);

  // Included: boris comes in (leaves the excluded set), anna goes (and unpins).
  editor.applyPick("include", {"group:team", "peer:boris"});
  EXPECT_EQ(editor.folder().include, (std::set<std::string>{"group:team", "peer:boris"}));
  EXPECT_TRUE(editor.folder().exclude.empty());
  EXPECT_EQ(editor.folder().pinned, (std::vector<std::string>{"group:team", "peer:boris"}));
  // Excluded: team goes out of the included set and loses its pin.
  editor.applyPick("exclude", {"group:team"});
  EXPECT_EQ(editor.folder().include, std::set<std::string>{"peer:boris"});
  EXPECT_EQ(editor.folder().exclude, std::set<std::string>{"group:team"});
  EXPECT_EQ(editor.folder().pinned, std::vector<std::string>{"peer:boris"});
  // Removing an excluded chat touches only that set; an included one unpins.
  editor.removeExcluded("group:team");
  EXPECT_TRUE(editor.folder().exclude.empty());
  editor.removeIncluded("peer:boris");
  EXPECT_TRUE(editor.folder().include.empty());
  EXPECT_TRUE(editor.folder().pinned.empty());
  // The picker opens on the set of its mode.
  EXPECT_EQ(editor.pickerTitle("exclude"), "Исключить чаты");
  EXPECT_EQ(editor.pickerTitle("include"), "Добавить чаты");
}

TEST(FolderEditor, ChatRowsSortByIdAndNameUnknownChats) {
  ViewState view;
  view.fillSample();
  ChatFolder folder("fwork", "Работа");
  // The ids order as group:team, peer:anna, peer:zz-unknown. The rows follow that and not their
  // titles, so "Команда Plimo" stands before "Анна Петрова", and the id without a chat gets the
  // general title "Чат".
  folder.include = {"peer:zz-unknown", "peer:anna", "group:team"};
  FolderEditorLogic editor;
  editor.setState(&view.state());
  editor.begin(folder);
  EXPECT_EQ(titles(*editor.included()), (QStringList{"Команда Plimo", "Анна Петрова", "Чат"}));
  EXPECT_EQ(editor.pickerStart("include"), (QStringList{"group:team", "peer:anna", "peer:zz-unknown"}));
}

TEST(FolderEditor, IconChoices) {
  const auto& choices = FolderEditorLogic::iconChoices();
  ASSERT_EQ(choices.size(), 20u);
  EXPECT_EQ(choices[0], "\xF0\x9F\x93\x81");           // U+1F4C1
  // Choices are compared byte for byte. The entries at 6 and 13 carry the variation selector
  // U+FE0F and the one at 14 doesn't, so adding or losing it would make a different choice.
  EXPECT_EQ(choices[6], "\xE2\x9D\xA4\xEF\xB8\x8F");   // U+2764 U+FE0F
  EXPECT_EQ(choices[13], "\xE2\x9C\x88\xEF\xB8\x8F");  // U+2708 U+FE0F
  EXPECT_EQ(choices[14], "\xE2\x9A\xBD");              // U+26BD
  EXPECT_EQ(choices[19], "\xF0\x9F\x8E\x89");          // U+1F389

  ViewState view;
  FolderEditorLogic editor;
  editor.setState(&view.state());
  // An icon outside the offered choices is kept, but then no choice is marked, and neither is the
  // one for no icon.
  ChatFolder foreign("f1", "Прочее", std::string("🦄"));
  editor.begin(foreign);
  EXPECT_FALSE(editor.isChosen("", true));
  for (const std::string& choice : choices) EXPECT_FALSE(editor.isChosen(QString::fromStdString(choice), false));
  editor.chooseEmoji(QString::fromStdString(choices[6]));
  EXPECT_EQ(editor.folder().emoji, choices[6]);
  // Choosing no icon resets the optional instead of storing an empty text in it.
  editor.chooseEmoji("");
  EXPECT_EQ(editor.folder().emoji, std::nullopt);
  EXPECT_TRUE(editor.isChosen("", true));
}

TEST(FolderEditor, DeleteRemovesTheFolderAndItsSelection) {
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  state.folders()->setSelectedFolderID("fpeople");
  // The request is placed before the editor gets its state, so setState must pick up a folder that
  // is already waiting.
  state.folders()->setFolderEditor(state.folders()->folders()[1]);
  FolderEditorLogic editor;
  editor.setState(&state);
  EXPECT_TRUE(editor.requested());
  // An unsaved edit must neither stop the deletion nor reach the stored folders.
  editor.setName("изменено, но не сохранено");
  editor.deleteFolder();
  EXPECT_EQ(folderIDs(state), std::vector<std::string>{"fwork"});
  EXPECT_EQ(state.folders()->selectedFolderID(), std::nullopt);
  EXPECT_FALSE(editor.requested());
}

TEST(FolderEditor, SyncBadgeFollowsThePreferencesKey) {
  ViewState view;
  FolderEditorLogic editor;
  editor.setState(&view.state());
  EXPECT_FALSE(editor.synced());
  // The key arrives after setState, so the badge can't rest on a value read once at the start.
  view.secrets().setData(Bytes(32, 7), Keychain::Account::sealedPrefsKey);
  EXPECT_TRUE(editor.synced());
}
