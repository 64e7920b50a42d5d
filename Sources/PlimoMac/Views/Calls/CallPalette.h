#pragma once

// The fixed dark colours of the call overlay and the group call views. They
// do not follow the light or dark appearance: a call always looks the same.
// The sheets and the call marks in chats draw with the Theme instead.
// Several members share a value on purpose (surface and bottom, groupTile and
// top, dialog and tile): they name different roles that may part later.

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class CallPalette : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QColor top READ top CONSTANT)
  Q_PROPERTY(QColor bottom READ bottom CONSTANT)
  Q_PROPERTY(QColor surface READ surface CONSTANT)
  Q_PROPERTY(QColor tile READ tile CONSTANT)
  Q_PROPERTY(QColor groupTile READ groupTile CONSTANT)
  Q_PROPERTY(QColor dialog READ dialog CONSTANT)
  Q_PROPERTY(QColor bar READ bar CONSTANT)
  Q_PROPERTY(QColor badge READ badge CONSTANT)
  Q_PROPERTY(QColor primary READ primary CONSTANT)
  Q_PROPERTY(QColor secondary READ secondary CONSTANT)
  Q_PROPERTY(QColor tertiary READ tertiary CONSTANT)
  Q_PROPERTY(QColor accent READ accent CONSTANT)
  Q_PROPERTY(QColor accentSoft READ accentSoft CONSTANT)
  Q_PROPERTY(QColor accentText READ accentText CONSTANT)
  Q_PROPERTY(QColor accept READ accept CONSTANT)
  Q_PROPERTY(QColor decline READ decline CONSTANT)
  Q_PROPERTY(QColor speaking READ speaking CONSTANT)
  Q_PROPERTY(QColor muted READ muted CONSTANT)
  Q_PROPERTY(QColor warning READ warning CONSTANT)
  Q_PROPERTY(QColor control READ control CONSTANT)
  Q_PROPERTY(QColor button READ button CONSTANT)
  Q_PROPERTY(QColor hairline READ hairline CONSTANT)

 public:
  using QObject::QObject;

  static QColor top() { return QColor(22, 27, 34); }
  static QColor bottom() { return QColor(11, 15, 19); }
  static QColor surface() { return QColor(11, 15, 19); }
  static QColor tile() { return QColor(28, 35, 43); }
  static QColor groupTile() { return QColor(22, 27, 34); }
  static QColor dialog() { return QColor(28, 35, 43); }
  static QColor bar() { return QColor(17, 22, 28); }
  static QColor badge() { return QColor(42, 51, 61); }
  static QColor primary() { return QColor(234, 238, 243); }
  static QColor secondary() { return QColor(154, 163, 174); }
  static QColor tertiary() { return QColor(122, 131, 142); }
  static QColor accent() { return QColor(54, 194, 208); }
  static QColor accentSoft() { return translucent(accent(), 0.16); }
  static QColor accentText() { return QColor(95, 211, 223); }
  static QColor accept() { return QColor(47, 168, 119); }
  static QColor decline() { return QColor(224, 79, 71); }
  static QColor speaking() { return QColor(76, 208, 160); }
  static QColor muted() { return QColor(240, 107, 99); }
  static QColor warning() { return QColor(230, 179, 95); }
  static QColor control() { return translucent(Qt::white, 0.14); }
  static QColor button() { return translucent(Qt::white, 0.12); }
  static QColor hairline() { return translucent(Qt::white, 0.08); }

 private:
  static QColor translucent(QColor base, double opacity) {
    base.setAlphaF(static_cast<float>(opacity));
    return base;
  }
};

}  // namespace plimo
