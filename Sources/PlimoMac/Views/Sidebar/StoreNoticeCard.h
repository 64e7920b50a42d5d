#pragma once

// The notice about the local store at the top of the chat list: that a
// damaged store was set aside and replaced (with a button that closes it),
// that no store can be opened and messages are not being saved, or that
// writes keep failing and wait to be tried again (each for as long as that
// lasts). StoreNoticeCard.qml lays it out. Main thread only.

#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace plimo {

// What the card shows for one state of the store.
struct StoreNoticeTexts {
  QString icon;
  QString title;
  QString text;
  QString tone;         // "accent" or "warning", as the status banners
  QString closeTitle;   // empty: the card cannot be closed
  friend bool operator==(const StoreNoticeTexts&, const StoreNoticeTexts&) = default;
};
std::optional<StoreNoticeTexts> storeNoticeTexts(StoreState::Notice notice);

class StoreNoticeCardLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(StoreNoticeCardLogic)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString icon READ icon NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QString tone READ tone NOTIFY changed)
  Q_PROPERTY(QString closeTitle READ closeTitle NOTIFY changed)

 public:
  using StateView::StateView;

  bool shown() const { return texts().has_value(); }
  QString icon() const { return texts() ? texts()->icon : QString(); }
  QString title() const { return texts() ? texts()->title : QString(); }
  QString text() const { return texts() ? texts()->text : QString(); }
  QString tone() const { return texts() ? texts()->tone : QString(); }
  QString closeTitle() const { return texts() ? texts()->closeTitle : QString(); }

  Q_INVOKABLE void close();

 protected:
  void watch(AppState& state) override;

 private:
  std::optional<StoreNoticeTexts> texts() const;
};

}  // namespace plimo
