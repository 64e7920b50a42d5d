#pragma once

// The sheet that starts a group call: audio or video, and whom the new call
// rings (everyone, members the user picks, or nobody). Its choices live here
// until the start button hands them to the call manager; cancelling drops
// them. A new request starts afresh.

#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoTransport/GroupAdminAPI.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace plimo {


namespace GroupCallStart {

enum class Ring { all, selected, none };
const char* rawValue(Ring ring);
// Exactly "all", "selected" or "none".
std::optional<Ring> ringFromRaw(std::string_view raw);

// The group's members without the user, in the server's order.
std::vector<GroupMemberDTO> members(const std::vector<GroupMemberDTO>& group, const std::string& selfUserID);
// The members whose display name holds the query (trimmed of spaces and
// tabs) in any letter case; all for an empty query. Ids are not searched.
std::vector<GroupMemberDTO> visible(const std::vector<GroupMemberDTO>& members, const QString& query);
// The chips: each picked id's member, in the order picked; ids that match no
// member are skipped.
std::vector<GroupMemberDTO> chosen(const std::vector<GroupMemberDTO>& members, const std::vector<std::string>& picked);
// The member list's height: one row when empty, up to five rows, then it scrolls.
double listHeight(std::size_t visibleCount);
std::string startTitle(Ring ring, std::size_t picked);

}  // namespace GroupCallStart

class GroupCallStartSheetLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(GroupCallStartSheetLogic)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(bool video READ video WRITE setVideo NOTIFY changed)
  // "all", "selected" or "none".
  Q_PROPERTY(QString ring READ ring WRITE setRing NOTIFY changed)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
  Q_PROPERTY(QString allSubtitle READ allSubtitle NOTIFY changed)
  // Rows {id, title, name, firstName, avatarKey, online, status, picked}.
  // They change row by row, so a tick, a search or a member coming online
  // keeps the list where it was scrolled.
  Q_PROPERTY(plimo::KeyedListModel* visibleMembers READ visibleMembers CONSTANT)
  Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
  Q_PROPERTY(double listHeight READ listHeight NOTIFY changed)
  Q_PROPERTY(QString startTitle READ startTitle NOTIFY changed)
  Q_PROPERTY(bool canStart READ canStart NOTIFY changed)

 public:
  explicit GroupCallStartSheetLogic(QObject* parent = nullptr);

  bool shown() const;
  bool video() const { return video_; }
  void setVideo(bool video);
  QString ring() const;
  void setRing(const QString& ring);
  QString query() const { return query_; }
  void setQuery(const QString& query);
  QString allSubtitle() const;
  KeyedListModel* visibleMembers() { return &visibleMembers_; }
  QVariantList chips() const;
  double listHeight() const;
  QString startTitle() const;
  bool canStart() const;
  const std::vector<std::string>& picked() const { return picked_; }

  // A row's tick: picks the member, or drops every copy of its id.
  Q_INVOKABLE void toggle(const QString& userID);
  // A chip's cross: drops every copy of the id.
  Q_INVOKABLE void unpick(const QString& userID);
  // Closes the sheet and starts the call with the choices.
  Q_INVOKABLE void start();
  // Closes the sheet; nothing is started.
  Q_INVOKABLE void dismiss();

 protected:
  void watch(AppState& state) override;
  // Follows the state's manager.
  void refresh() override;

 private:
  CallManager* calls() const;
  std::vector<GroupMemberDTO> members() const;
  QVariantMap memberMap(const GroupMemberDTO& member) const;
  // A new request: the choices start from it, and a missing member list is
  // asked for once.
  void adopt();
  void ensureMembers();
  // Every change: the member rows follow it.
  void updateMembers();

  QPointer<CallManager> calls_;
  QMetaObject::Connection callsConnection_;
  std::optional<GroupCallRequest> request_;
  bool video_ = false;
  GroupCallStart::Ring ring_ = GroupCallStart::Ring::all;
  std::vector<std::string> picked_;
  QString query_;
  KeyedListModel visibleMembers_;
};

}  // namespace plimo
