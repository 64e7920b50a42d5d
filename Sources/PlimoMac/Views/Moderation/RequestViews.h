#pragma once

// The message-request views: the requests row of the sidebar and the list of
// request cards (RequestsListLogic), and the strips of one open chat with a
// requester, a pending outgoing request or a blocked person
// (RequestChatLogic). Accepting and declining go to the state at once;
// blocking and reporting only hand the person to the moderation host.

#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Moderation/ModerationRules.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace plimo {

class RequestsListLogic : public plimo::StateView {
  Q_OBJECT
  QML_ELEMENT
  // One row per request: id (the lower-cased peer id), threadID, name,
  // handle, verified, preview, time.
  Q_PROPERTY(QAbstractItemModel* cards READ cards CONSTANT)
  Q_PROPERTY(int count READ count NOTIFY changed)
  Q_PROPERTY(QString namesLine READ namesLine NOTIFY changed)
  // The list is on screen (the sidebar row then draws selected).
  Q_PROPERTY(bool showing READ showing NOTIFY changed)

 public:
  explicit RequestsListLogic(QObject* parent = nullptr);

  QAbstractItemModel* cards() { return &cards_; }
  const KeyedListModel& cardRows() const { return cards_; }
  int count() const;
  QString namesLine() const;
  bool showing() const;

  // The sidebar row: show the list in place of a chat or the library.
  Q_INVOKABLE void openList();
  // A card's actions, by the card's lower-cased peer id.
  Q_INVOKABLE void accept(const QString& peerID);
  Q_INVOKABLE void decline(const QString& peerID);
  Q_INVOKABLE void block(const QString& peerID);
  Q_INVOKABLE void report(const QString& peerID);
  // A click elsewhere on the card: the chat with that person.
  Q_INVOKABLE void openChat(const QString& peerID);

 protected:
  void watch(AppState& state) override;
  // Makes the cards again.
  void refresh() override;

 private:
  std::optional<moderation::RequestCard> card(const QString& peerID) const;

  KeyedListModel cards_;
  std::vector<moderation::RequestCard> current_;
};

// The strips of the open chat (its `threadId`).
class RequestChatLogic : public plimo::ThreadView {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool isRequest READ isRequest NOTIFY changed)
  Q_PROPERTY(bool isOutgoingRequest READ isOutgoingRequest NOTIFY changed)
  Q_PROPERTY(bool isBlocked READ isBlocked NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString introLine READ introLine NOTIFY changed)

 public:
  using ThreadView::ThreadView;

  bool isRequest() const;
  bool isOutgoingRequest() const;
  bool isBlocked() const;
  QString title() const;
  QString introLine() const;

  Q_INVOKABLE void accept();
  Q_INVOKABLE void decline();
  Q_INVOKABLE void block();
  Q_INVOKABLE void report();
  Q_INVOKABLE void cancelRequest();
  Q_INVOKABLE void unblock();

 protected:
  void watch(AppState& state) override;

 private:
  std::optional<ChatThread> thread() const;
  // The chat's peer id; empty for other chats, whose buttons do nothing.
  std::string peer() const;

};

}  // namespace plimo
