/*
 * Makes the logic classes of the player and the music sheets usable from QML, all as version 1.0
 * of the module the caller names; the view logics are types that QML creates as often as it needs,
 * while the palette and the sheet presenter are singletons.
 */
#include "PlimoMac/Views/Music/PlayerViewsRegistration.h"

#include "PlimoMac/Views/Music/MusicSheetPresenter.h"
#include "PlimoMac/Views/Music/MusicSheetViews.h"
#include "PlimoMac/Views/Music/PlayerScreenView.h"
#include "PlimoMac/Views/Music/PlayerViews.h"

#include <QQmlEngine>

namespace plimo {

void registerPlayerViewTypes(const char* module) {
  qmlRegisterType<PlayerControlsLogic>(module, 1, 0, "PlayerControlsLogic");
  qmlRegisterType<PlayerVolumeLogic>(module, 1, 0, "PlayerVolumeLogic");
  qmlRegisterType<PlayerSeekLogic>(module, 1, 0, "PlayerSeekLogic");
  qmlRegisterType<PlayerClockLogic>(module, 1, 0, "PlayerClockLogic");
  qmlRegisterType<PlayerScreenLogic>(module, 1, 0, "PlayerScreenLogic");
  // Each engine calls this factory once and owns the palette it gets; a palette holds no state, so
  // separate copies behave alike.
  qmlRegisterSingletonType<PlayerPalette>(module, 1, 0, "PlayerPalette",
                                          [](QQmlEngine*, QJSEngine*) -> QObject* { return new PlayerPalette; });
  // One presenter for every engine (tests make several); engines never own it.
  qmlRegisterSingletonType<MusicSheetPresenter>(module, 1, 0, "MusicSheets", [](QQmlEngine*, QJSEngine*) -> QObject* {
    MusicSheetPresenter& presenter = MusicSheetPresenter::shared();
    // With ownership left to QML, the first engine destroyed would delete the presenter the others
    // still use.
    QJSEngine::setObjectOwnership(&presenter, QJSEngine::CppOwnership);
    return &presenter;
  });
  qmlRegisterType<MusicPlaylistEditLogic>(module, 1, 0, "MusicPlaylistEditLogic");
  qmlRegisterType<MusicTrackEditLogic>(module, 1, 0, "MusicTrackEditLogic");
  qmlRegisterType<MusicPickerLogic>(module, 1, 0, "MusicPickerLogic");
  qmlRegisterType<MusicSendLogic>(module, 1, 0, "MusicSendLogic");
}

}  // namespace plimo
