#pragma once

// The two picker sheets of the conversation: "Новый чат", which opens the
// chat with a contact of the roster, and "Переслать", which sends a copy of
// a message into a chat of the chat list. Both narrow their list by a search
// text (spaces and tabs trimmed, lower-cased, matched as a substring) and
// close after a choice; neither keeps anything but that text.

#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

namespace sheets {

// The query as matched: trimmed of spaces and tabs, lower-cased.
std::string normalizedQuery(std::string_view query);

// The roster entries whose shown name or handle contains the query, in
// roster order; the whole roster for an empty query.
using ContactName = std::function<std::string(const RosterEntryDTO&)>;
std::vector<RosterEntryDTO> filterRoster(std::string_view query, const std::vector<RosterEntryDTO>& contacts,
                                         const ContactName& nameOf);

// The text that stands in for an empty list: none while something is
// listed; else one for an empty roster and one for a query that found
// nobody.
std::optional<std::string> newChatEmptyText(bool rosterEmpty, bool filteredEmpty);

// The chats whose title contains the query, in list order.
std::vector<ChatThread> filterThreads(std::string_view query, const std::vector<ChatThread>& threads);

}  // namespace sheets

// Shared by both sheets: the search text and the rows.
class PickerSheetLogic : public plimo::StateView {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  // Rows {id, title, subtitle, hasSubtitle, avatarKey, verified}. They
  // change row by row, so a chat list or roster that changes while the
  // sheet is up keeps the list where it was scrolled and the row in focus.
  Q_PROPERTY(plimo::KeyedListModel* rows READ rows CONSTANT)
  // Empty while rows are listed (and always for the forward sheet).
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY rowsChanged)

 public:
  using StateView::StateView;

  QString query() const { return query_; }
  void setQuery(const QString& query);
  KeyedListModel* rows() { return &rows_; }
  QString emptyText() const { return emptyText_; }

  // The row at `index` was clicked; the sheet closes after it.
  Q_INVOKABLE virtual void choose(int index) = 0;

 signals:
  void queryChanged();
  void rowsChanged();
  // The choice is made: the sheet closes.
  void done();

 protected:
  // Makes the rows again.
  void refresh() override = 0;
  void setRows(const QList<QVariantMap>& rows, QString emptyText);

 private:
  QString query_;
  KeyedListModel rows_{{"id", "title", "subtitle", "hasSubtitle", "avatarKey", "verified"}};
  QString emptyText_;
};

class NewChatSheetLogic : public plimo::PickerSheetLogic {
  Q_OBJECT
  QML_ELEMENT
 public:
  using PickerSheetLogic::PickerSheetLogic;
  Q_INVOKABLE void choose(int index) override;

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  std::vector<RosterEntryDTO> shown_;
};

class ForwardSheetLogic : public plimo::PickerSheetLogic {
  Q_OBJECT
  QML_ELEMENT
  // A message waits to be forwarded: the sheet is up.
  Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

 public:
  using PickerSheetLogic::PickerSheetLogic;
  bool shown() const;
  Q_INVOKABLE void choose(int index) override;
  // The sheet closed without a choice.
  Q_INVOKABLE void dismiss();

 signals:
  void shownChanged();

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  // Each presentation starts with an empty search.
  void targetMoved();

  std::vector<ChatThread> shown_;
};

}  // namespace plimo
