#pragma once

// The group call screen's invite panel for QML: the group members not in the
// call (searched by name), who is in it, and whom "Позвать всех" rings.

#include "PlimoMac/Services/Calls/CallManager.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace plimo {

class CallOverlayView;

namespace InvitePanelRules {
// The candidates whose name holds the query, trimmed of spaces and tabs, in
// any letter case; all of them for an empty query. The order stays.
std::vector<CallManager::InviteCandidate> search(const std::vector<CallManager::InviteCandidate>& all,
                                                 const QString& query);
// Everybody not being rung now, whatever the search shows.
std::vector<std::string> inviteAll(const std::vector<CallManager::InviteCandidate>& all);
}  // namespace InvitePanelRules

class InvitePanelView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* overlay READ overlayObject WRITE setOverlayObject NOTIFY overlayChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
  // [{id, name, avatarKey, status, statusColour, action: "invite"|"again"|"ringing"}]
  Q_PROPERTY(QVariantList candidates READ candidates NOTIFY changed)
  // [{id, name, avatarKey}]: the others who joined.
  Q_PROPERTY(QVariantList inCall READ inCall NOTIFY changed)
  Q_PROPERTY(QString inCallHeading READ inCallHeading NOTIFY changed)
  Q_PROPERTY(bool everyoneIn READ everyoneIn NOTIFY changed)
  // Empty when nobody is left to ring.
  Q_PROPERTY(QString footerText READ footerText NOTIFY changed)

 public:
  explicit InvitePanelView(QObject* parent = nullptr);

  QObject* overlayObject() const;
  void setOverlayObject(QObject* overlay);
  QString query() const { return query_; }
  void setQuery(const QString& query);

  QVariantList candidates() const;
  QVariantList inCall() const;
  QString inCallHeading() const;
  bool everyoneIn() const;
  QString footerText() const;

  Q_INVOKABLE void invite(const QString& userID);
  Q_INVOKABLE void inviteEveryone();
  Q_INVOKABLE void close();

 signals:
  void overlayChanged();
  void changed();

 private:
  CallManager* calls() const;

  QPointer<CallOverlayView> overlay_;
  QMetaObject::Connection connection_;
  QString query_;
};

}  // namespace plimo
