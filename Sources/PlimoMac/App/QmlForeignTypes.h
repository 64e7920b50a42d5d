#pragma once

// Types of the lower floors as QML knows them: named, so a view declares a
// typed property (`property AppState appState`) and qmllint and qmlcachegen
// see what it holds, but never made by QML.

#include "PlimoMac/State/AppState.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace plimo {

struct AppStateForeign {
  Q_GADGET
  QML_FOREIGN(plimo::AppState)
  QML_NAMED_ELEMENT(AppState)
  QML_UNCREATABLE("the app makes the state")
};

// The state's slices, reached through its properties (appState.player).
struct PlayerStateForeign {
  Q_GADGET
  QML_FOREIGN(plimo::PlayerState)
  QML_ANONYMOUS
};

}  // namespace plimo
