#pragma once

// The group call screen's header and stage for QML, over the overlay logic's
// call manager: the grid or the speaker stage, every tile's chip, plate,
// tooltip and tap, and the header's status line.

#include "PlimoMac/Shell/KeyedListModel.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class CallOverlayView;
struct CallTile;

class GroupStageView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* overlay READ overlayObject WRITE setOverlayObject NOTIFY overlayChanged)
  Q_PROPERTY(bool connecting READ connecting NOTIFY changed)
  Q_PROPERTY(QString joinedText READ joinedText NOTIFY changed)
  Q_PROPERTY(bool showInvite READ showInvite NOTIFY changed)
  Q_PROPERTY(bool speakerMode READ speakerMode NOTIFY changed)
  // Every tile, in the manager's order: [{id, userID, name, title, avatarKey,
  // hasVideo, speaking, joined, chipName, chipMuted, suffix, stripSuffix,
  // suffixColour, stripSuffixColour, tooltip}].
  Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
  // The enlarged tile with its plate (plateSpeaking, plateMuted, plateText);
  // empty outside the speaker stage.
  Q_PROPERTY(QVariantMap focus READ focus NOTIFY changed)
  // Everybody but the focus, for the strip.
  Q_PROPERTY(QVariantList others READ others NOTIFY changed)
  // The grid's and the strip's tiles as rows keyed by the tile's id ({id,
  // tile}): a person keeps their tile's view while others join, leave or
  // take the large tile, so a ring eases only on the person it belongs to.
  Q_PROPERTY(QAbstractItemModel* gridTiles READ gridTiles CONSTANT)
  Q_PROPERTY(QAbstractItemModel* stripTiles READ stripTiles CONSTANT)

 public:
  explicit GroupStageView(QObject* parent = nullptr);

  QObject* overlayObject() const;
  void setOverlayObject(QObject* overlay);

  bool connecting() const;
  QString joinedText() const;
  bool showInvite() const;
  bool speakerMode() const;
  QVariantList tiles() const;
  QVariantMap focus() const;
  QVariantList others() const;
  KeyedListModel* gridTiles() { return &gridTiles_; }
  KeyedListModel* stripTiles() { return &stripTiles_; }

  // {columns, rows, empty, cellWidth, cellHeight} for `count` tiles.
  Q_INVOKABLE QVariantMap grid(int count, double width, double height) const;
  // A tap on a grid or strip tile: pins a joined person (or unpins), rings a
  // person who did not answer again, does nothing while it still rings.
  Q_INVOKABLE void tapTile(const QString& userID);
  // "Сетка": back to the grid, which stays until the next pin.
  Q_INVOKABLE void showGrid();
  Q_INVOKABLE void openInvite();

 signals:
  void overlayChanged();
  void changed();

 private:
  QVariantMap tileMap(const CallTile& tile) const;
  // Refills the keyed rows from the manager, then tells QML of the change.
  void update();

  QPointer<CallOverlayView> overlay_;
  QMetaObject::Connection connection_;
  KeyedListModel gridTiles_;
  KeyedListModel stripTiles_;
};

}  // namespace plimo
