#pragma once

// Types of the lower floors as QML knows them, declared here so their own
// headers stay free of QML:
// - the state, named so a view declares a typed property
//   (`property AppState appState`) that qmllint follows, but never made by
//   QML; its slices, reached through its properties;
// - the process-wide objects QML reaches as singletons (Theme, UpdateChecker,
//   ...). Every engine (tests make several) gets the one shared object and
//   none takes it over. Qt 6.4 builds a default-constructible singleton
//   itself unless a wrapper like these supplies `create`.

#include "PlimoMac/App/PlimoMacApp.h"
#include "PlimoMac/Platform/UpdateChecker.h"
#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Stickers/StickerLibrary.h"
#include "PlimoMac/Shell/AppearanceSetting.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Music/MusicSheetPresenter.h"

#include <QJSEngine>
#include <QObject>
#include <QtQml/qqml.h>

namespace plimo {

struct AppStateForeign {
  Q_GADGET
  QML_FOREIGN(plimo::AppState)
  QML_NAMED_ELEMENT(AppState)
  QML_UNCREATABLE("the app makes the state")
};

struct SessionStateForeign {
  Q_GADGET
  QML_FOREIGN(plimo::SessionState)
  QML_ANONYMOUS
};

struct PlayerStateForeign {
  Q_GADGET
  QML_FOREIGN(plimo::PlayerState)
  QML_ANONYMOUS
};

struct NavigationStateForeign {
  Q_GADGET
  QML_FOREIGN(plimo::NavigationState)
  QML_ANONYMOUS
};

struct StoriesStateForeign {
  Q_GADGET
  QML_FOREIGN(plimo::StoriesState)
  QML_ANONYMOUS
};

// Hands QML the shared object without giving it away.
template <class T>
T* sharedWithQml(T& object) {
  QJSEngine::setObjectOwnership(&object, QJSEngine::CppOwnership);
  return &object;
}

struct ThemeForeign {
  Q_GADGET
  QML_FOREIGN(plimo::Theme)
  QML_NAMED_ELEMENT(Theme)
  QML_SINGLETON

 public:
  static Theme* create(QQmlEngine*, QJSEngine*) { return sharedWithQml(Theme::shared()); }
};

struct AppearancePickerForeign {
  Q_GADGET
  QML_FOREIGN(plimo::AppearancePicker)
  QML_NAMED_ELEMENT(AppearancePicker)
  QML_SINGLETON

 public:
  static AppearancePicker* create(QQmlEngine*, QJSEngine*) {
    static AppearancePicker* picker = new AppearancePicker(UserDefaults::standard(), Theme::shared());
    return sharedWithQml(*picker);
  }
};

struct UpdateCheckerForeign {
  Q_GADGET
  QML_FOREIGN(plimo::UpdateChecker)
  QML_NAMED_ELEMENT(UpdateChecker)
  QML_SINGLETON

 public:
  static UpdateChecker* create(QQmlEngine*, QJSEngine*) { return sharedWithQml(UpdateChecker::shared()); }
};

struct AppCommandsForeign {
  Q_GADGET
  QML_FOREIGN(plimo::AppCommands)
  QML_NAMED_ELEMENT(AppCommands)
  QML_SINGLETON

 public:
  static AppCommands* create(QQmlEngine*, QJSEngine*) { return sharedWithQml(AppCommands::shared()); }
};

struct PlaybackClockForeign {
  Q_GADGET
  QML_FOREIGN(plimo::PlaybackClock)
  QML_NAMED_ELEMENT(PlaybackClock)
  QML_SINGLETON

 public:
  static PlaybackClock* create(QQmlEngine*, QJSEngine*) { return sharedWithQml(PlaybackClock::shared()); }
};

struct CircleFeedForeign {
  Q_GADGET
  QML_FOREIGN(plimo::CircleFeed)
  QML_NAMED_ELEMENT(CircleFeed)
  QML_SINGLETON

 public:
  static CircleFeed* create(QQmlEngine*, QJSEngine*) { return sharedWithQml(CircleFeed::shared()); }
};

struct StickerLibraryForeign {
  Q_GADGET
  QML_FOREIGN(plimo::StickerLibrary)
  QML_NAMED_ELEMENT(StickerLibrary)
  QML_SINGLETON

 public:
  static StickerLibrary* create(QQmlEngine*, QJSEngine*) { return sharedWithQml(StickerLibrary::shared()); }
};

struct MusicSheetsForeign {
  Q_GADGET
  QML_FOREIGN(plimo::MusicSheetPresenter)
  QML_NAMED_ELEMENT(MusicSheets)
  QML_SINGLETON

 public:
  static MusicSheetPresenter* create(QQmlEngine*, QJSEngine*) {
    return sharedWithQml(MusicSheetPresenter::shared());
  }
};

}  // namespace plimo
