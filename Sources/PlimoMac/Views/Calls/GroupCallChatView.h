#pragma once

// The group's calls inside a chat: the strip above the messages, the cards
// between them and the timeline after the last one, for the chat's QML.
// Everything is read afresh from the call manager and the call board;
// `revision` moves whenever one of them changes, so bindings that call the
// invokables below follow.

#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Calls/GroupCallMarks.h"

#include <QColor>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace plimo {

class CallManager;
class MessageRows;

// The calls of one chat (its `threadId`) among its messages and in its strip.
class GroupCallChatView : public plimo::ThreadView {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* rows READ rowsObject WRITE setRowsObject NOTIFY rowsChanged)
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  Q_PROPERTY(bool isGroup READ isGroup NOTIFY changed)
  // "none", "inCall" or "join".
  Q_PROPERTY(QString barLayout READ barLayout NOTIFY changed)
  Q_PROPERTY(QString callTitle READ callTitle NOTIFY changed)
  Q_PROPERTY(QVariant callStartedAt READ callStartedAt NOTIFY changed)
  Q_PROPERTY(bool liveVideo READ liveVideo NOTIFY changed)
  Q_PROPERTY(QVariant liveStartedAt READ liveStartedAt NOTIFY changed)
  Q_PROPERTY(QString livePeopleLine READ livePeopleLine NOTIFY changed)
  Q_PROPERTY(QVariantList livePeople READ livePeople NOTIFY changed)

 public:
  using ThreadView::ThreadView;

  QObject* rowsObject() const;
  void setRowsObject(QObject* rows);
  QString title() const { return title_; }
  void setTitle(const QString& title);
  int revision() const { return revision_; }

  bool isGroup() const { return groupID_.has_value(); }
  QString barLayout() const;
  QString callTitle() const;
  QVariant callStartedAt() const;
  bool liveVideo() const;
  QVariant liveStartedAt() const;
  QString livePeopleLine() const;
  QVariantList livePeople() const;

  // The cards of past calls between the message `messageId` heads and the
  // row before it; none for a message folded into an album.
  Q_INVOKABLE QVariantList cardsBefore(const QString& messageId) const;
  // The cards after the newest message.
  Q_INVOKABLE QVariantList timelineCards() const;
  // [{id, spans: [{text, item}]}]
  Q_INVOKABLE QVariantList timelineLines() const;
  // One line as rich text, every piece escaped.
  Q_INVOKABLE QString spansText(const QVariantList& spans, const QColor& lead, const QColor& item) const;
  // "m:ss" since a start given in seconds since 2001; "0:00" without one.
  Q_INVOKABLE QString clockSince(const QVariant& since) const;

  // The strip's pill "Вернуться": the minimised call's screen comes back.
  Q_INVOKABLE void returnToCall();
  // The strip's pill "Войти": joins this group's running call.
  Q_INVOKABLE void joinFromBar();
  // A live card's button: back into the call the user is in, else joins it.
  Q_INVOKABLE void joinFromCard(const QString& callID);

 signals:
  void rowsChanged();

 protected:
  void watch(AppState& state) override;
  // Follows the chat's group and the state's call manager; a new revision.
  void refresh() override;

 private:
  CallManager* calls() const;
  const LiveGroupCall* live() const;
  QVariantMap cardMap(const GroupCallMarks::CallCard& card) const;
  QVariantList cardList(const std::vector<GroupCallMarks::CallCard>& cards) const;

  QPointer<MessageRows> rows_;
  QPointer<CallManager> calls_;
  QString title_;
  std::optional<std::string> groupID_;
  int revision_ = 0;
  QMetaObject::Connection callsConnection_;
};

}  // namespace plimo
