#pragma once

// The sidebar's view logic: the search text and what it filters, the rows of
// the chat list with every value a row shows, the requests entry, the search
// field's trailing element, the stories strip's pull rule, the row context
// menu, and the account footer (connection line, own verification badge and
// the account menu's actions). SidebarView.qml only lays these out; every
// action is a change of the application state.

#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Sidebar/ChatRowsModel.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace plimo {

namespace sidebar {

// The search text as the filter uses it: spaces and tabs trimmed at both
// ends (line breaks kept), lower-cased.
std::string searchKey(const std::string& query);
// The chats of the list: by title over every listed chat while searching,
// else the selected folder's chats; pinned chats first in both cases. Read
// in place: valid until the chat list or the channels change.
std::vector<const ChatThread*> filteredRows(const AppState& state, const std::string& query);
// Whether the selected folder (or none) lets the requests entry show.
bool showsRequests(const AppState& state);

// The stories strip after the list's top edge moved to `y` (positive while
// pulled down past the top): open past 36 when there are story people, close
// once scrolled down past 24; none when it stays as it is.
std::optional<bool> storiesStripAfterScroll(double y, bool expanded, bool hasPeople);

// The row context menu of one chat.
struct RowMenu {
  std::string pinTitle;       // "Закрепить" / "Открепить"
  std::string muteTitle;      // "Без звука" / "Включить уведомления"
  bool markRead = false;      // "Отметить прочитанным"
  bool folderItems = false;   // a folder is selected
  std::string folderPinTitle; // "Закрепить в папке" / "Открепить в папке"
  bool removeFromFolder = false;
  struct FolderToggle {
    std::string id;
    std::string label;
    bool on = false;
  };
  std::vector<FolderToggle> addToFolder;  // empty: no submenu
};
RowMenu rowMenu(const AppState& state, const ChatThread& thread);

// The footer's connection line.
struct ConnectionLine {
  QString text;
  Theme::Role dot;
};
ConnectionLine connectionLine(ConnectionState connection, std::int64_t catchingUp);
// The own user id the verification badge looks up: the engine's user, else
// "me" while paired, else none.
std::optional<std::string> ownUserID(const SessionEngine* sync, bool isPaired);
bool ownVerified(const AppState& state);

}  // namespace sidebar

class SidebarLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(SidebarLogic)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  // The raw text is not empty: the strip, tabs, slot and requests hide.
  Q_PROPERTY(bool searching READ searching NOTIFY queryChanged)
  Q_PROPERTY(bool requestsEntry READ requestsEntry NOTIFY changed)
  // A search (more than blanks) that lists no chat: the list says so.
  Q_PROPERTY(bool nothingFound READ nothingFound NOTIFY changed)
  // "clear", "stories" or "shortcut".
  Q_PROPERTY(QString trailing READ trailing NOTIFY changed)
  Q_PROPERTY(QString shortcutHint READ shortcutHint CONSTANT)
  // The expanded stories strip may show: no search, and someone in the
  // strip. Only expanding and collapsing move it; a search hides it at once.
  Q_PROPERTY(bool storiesStripAllowed READ storiesStripAllowed NOTIFY changed)
  Q_PROPERTY(bool showsFolderTabs READ showsFolderTabs NOTIFY changed)
  Q_PROPERTY(int requestCount READ requestCount NOTIFY changed)
  Q_PROPERTY(QString requestNames READ requestNames NOTIFY changed)
  // The footer.
  Q_PROPERTY(QString selfName READ selfName NOTIFY changed)
  Q_PROPERTY(bool selfOnline READ selfOnline NOTIFY changed)
  Q_PROPERTY(bool selfVerified READ selfVerified NOTIFY changed)
  Q_PROPERTY(QString connectionLabel READ connectionLabel NOTIFY changed)
  // The Theme property name of the connection dot.
  Q_PROPERTY(QString statusRole READ statusRole NOTIFY changed)

 public:
  explicit SidebarLogic(QObject* parent = nullptr);

  QString query() const { return query_; }
  void setQuery(const QString& query);
  ChatRowsModel* rows() { return &rows_; }
  // The rows as the state is now: a refresh still waiting for the end of
  // the turn is done first.
  const ChatRowsModel& rowsModel();
  bool searching() const { return !query_.isEmpty(); }
  bool requestsEntry() const;
  bool nothingFound() const;
  QString trailing() const;
  QString shortcutHint() const;
  bool storiesStripAllowed() const;
  bool showsFolderTabs() const;
  int requestCount() const;
  QString requestNames() const;
  QString selfName() const;
  bool selfOnline() const;
  bool selfVerified() const;
  QString connectionLabel() const;
  QString statusRole() const;

  // The row values of one chat, as the list shows them.
  QVariantMap rowFor(const ChatThread& thread) const;

  // ---- actions ----
  Q_INVOKABLE void select(const QString& threadID);
  Q_INVOKABLE void toggleLibrary();
  Q_INVOKABLE void newChat();
  Q_INVOKABLE void openRequests();
  Q_INVOKABLE void setStories(bool expanded);
  Q_INVOKABLE void toggleStories();
  Q_INVOKABLE void listScrolled(double y);
  Q_INVOKABLE void openStories(const QString& threadID);
  Q_INVOKABLE void joinCall(const QString& threadID);
  // {pinTitle, muteTitle, markRead, folderItems, folderPinTitle,
  //  removeFromFolder, folders: [{id, label, on}]}; empty for an unknown chat.
  Q_INVOKABLE QVariantMap contextMenu(const QString& threadID) const;
  Q_INVOKABLE void togglePinned(const QString& threadID);
  Q_INVOKABLE void toggleMuted(const QString& threadID);
  Q_INVOKABLE void markRead(const QString& threadID);
  Q_INVOKABLE void togglePinInFolder(const QString& threadID);
  Q_INVOKABLE void removeFromFolder(const QString& threadID);
  Q_INVOKABLE void toggleInFolder(const QString& threadID, const QString& folderID);
  // The account menu.
  Q_INVOKABLE void showDevices();
  Q_INVOKABLE void newFolder();
  // Signs out, or asks first while messages wait to be sent.
  Q_INVOKABLE void unlink();

 signals:
  void queryChanged();

 protected:
  // Each state signal is followed with the kind of work it can call for
  // (see Work); the work gathers until the end of the turn.
  void watch(AppState& state) override;
  // A new state: every row made again at once, so the first frame shows
  // the list.
  void refresh() override;

 private:
  std::optional<ChatThread> find(const QString& threadID) const;

  // What a change of the state asks of the sidebar. Several signals fire
  // for one change (and a switch of chats brings a burst of them), so the
  // work is gathered and done once, at the end of the event loop's turn.
  enum Work : unsigned {
    kFooter = 1,     // the entry, the search field or the footer alone
    kSelection = 2,  // which row shows as selected
    kRows = 4,      // the list: its chats, their order and what they show
    kAllRows = 8,    // every row made again, beyond what a row is compared by
                    // (verified marks, stories, calls, channel details)
  };
  void schedule(unsigned work);
  // Does the gathered work now, and says so with `changed`.
  void flush();
  // Does the gathered work; false when there was none.
  bool doGatheredWork();
  void refreshRows();
  void refreshSelection();
  QVariantMap makeRow(const ChatThread& thread, const QDate& today) const;

  QString query_;
  unsigned pending_ = 0;
  bool flushPosted_ = false;
  // What each listed row is made from, and its values once something read
  // them. A refresh compares what a read row is made from and makes its
  // values again where it differs; the list model reports those rows whose
  // values changed. A row no view reads (far down a long list) keeps only
  // its key: its values are made from the state's chat when it is read.
  struct ShownRow {
    ChatThread thread;                   // the chat the values were made from
    std::optional<ChatMessage> last;     // the message the preview shows
    std::optional<std::string> author;   // its sender's name, in groups
    bool typing = false;
    bool selected = false;
    QVariantMap values;
  };
  struct CachedRow {
    QString key;  // the chat's id as the list model names the row
    QDate today;
    std::uint64_t generation = 0;
    std::uint64_t listedIn = 0;  // the last refresh that listed the row
    // Only rows a view has read: most rows of a long list never are.
    std::unique_ptr<ShownRow> shown;
  };
  // A listed chat as the state holds it now; null once it is gone.
  const ChatThread* listedThread(const ThreadID& id) const;
  // The sender's name a group row's preview starts with.
  std::optional<std::string> previewAuthor(const ChatThread& thread, const ChatMessage* last) const;
  const QVariantMap& rowValues(const QString& id);
  // By chat id.
  std::unordered_map<std::string, CachedRow> rowCache_;
  // The chat whose row shows as selected, if any.
  std::optional<std::string> selectedRow_;
  ChatRowsModel rows_;
  std::uint64_t generation_ = 0;
  std::uint64_t refreshes_ = 0;
  // The call manager's changes matter to the rows only where they move the
  // user into or out of a group call.
  void followCalls();
  QMetaObject::Connection callsConnection_;
  std::optional<std::string> joinedCallID_;
};

}  // namespace plimo
