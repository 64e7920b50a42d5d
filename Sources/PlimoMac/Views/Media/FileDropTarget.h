#pragma once

// An area that takes files, pictures and movies dragged onto it. While an
// acceptable drag is over it, `targeted` is true (a drag of the
// application's own exported media never is); a drop hands its items, read
// while the drag's data still exists, to `dropped`.

#include "PlimoMac/Services/Media/Intake.h"

#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class FileDropTarget : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  // Drops are taken only while this is true (a chat is open).
  Q_PROPERTY(bool accepting READ accepting WRITE setAccepting NOTIFY acceptingChanged)
  // While false, an acceptable drag still shows as targeted, and its drop
  // is refused: the drag learns that nothing was taken.
  Q_PROPERTY(bool taking READ taking WRITE setTaking NOTIFY takingChanged)
  Q_PROPERTY(bool targeted READ targeted NOTIFY targetedChanged)

 public:
  explicit FileDropTarget(QQuickItem* parent = nullptr);

  bool accepting() const { return accepting_; }
  void setAccepting(bool accepting);
  bool taking() const { return taking_; }
  void setTaking(bool taking);
  bool targeted() const { return targeted_; }

  // The items a drop carried, each an IntakeItem in a QVariant.
  static std::vector<IntakeItem> items(const QVariantList& list);

 signals:
  void acceptingChanged();
  void takingChanged();
  void targetedChanged();
  void dropped(const QVariantList& items);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool wanted(const QMimeData* data) const;
  void setTargeted(bool targeted);

  bool accepting_ = true;
  bool taking_ = true;
  bool targeted_ = false;
};

}  // namespace plimo

Q_DECLARE_METATYPE(plimo::IntakeItem)
