#pragma once

// The view logic of the stories strip at the top of the chat list: the
// user's own entry first, then everyone with live stories, as large ringed
// avatars with names (the expanded strip), or at most three small
// overlapping avatars in the search row (the collapsed stack). A click opens
// that person's stories; the own entry without a story starts publishing
// one. The application state keeps the entries; this only reads them.
//
// StoriesRow.qml and StoriesStack.qml lay it out.

#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/State/AppStateTypes.h"
#include "PlimoMac/Views/Base/StateView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace plimo {

class AppState;

namespace stories {

// "Моя история" for the own entry, else the first word of the name.
std::string label(const StoryPerson& person);
// The stack: others before the user (the user only when alone), unseen
// before seen in their order, at most three.
std::vector<StoryPerson> stackShown(const std::vector<StoryPerson>& people);
// The avatar key of an entry: "me", or "peer:" and the id.
std::string avatarKey(const StoryPerson& person);

}  // namespace stories

class StoriesStripLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(StoriesStripLogic)
  // Rows {id, name, label, avatarKey, unseen, isMe, addBadge, uploading,
  // labelStrong}. They change entry by entry, so the strip stays where it
  // was scrolled as stories are seen, posted or uploaded.
  Q_PROPERTY(plimo::KeyedListModel* entries READ entries CONSTANT)
  // [{id, name, avatarKey, unseen}] of the collapsed stack.
  Q_PROPERTY(QVariantList stack READ stack NOTIFY changed)

 public:
  explicit StoriesStripLogic(QObject* parent = nullptr);

  KeyedListModel* entries() { return &entries_; }
  QVariantList stack() const;

  Q_INVOKABLE void open(const QString& id);

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  KeyedListModel entries_;
};

}  // namespace plimo
