/*
 * Makes the C++ types behind the music views available to QML, all as version 1.0 of the module
 * the caller names.
 */
#include "PlimoMac/Views/Music/MusicViewRegistration.h"

#include "PlimoMac/Views/Music/MusicAudioStrip.h"
#include "PlimoMac/Views/Music/MusicCards.h"
#include "PlimoMac/Views/Music/MusicCovers.h"
#include "PlimoMac/Views/Music/MusicLibraryScreen.h"
#include "PlimoMac/Views/Music/MusicLinkPrompt.h"
#include "PlimoMac/Views/Music/MusicPlaylistScreen.h"
#include "PlimoMac/Views/Music/MusicTrackRow.h"

#include <QQmlEngine>

namespace plimo {

// Has to run before any QML that imports the module is loaded, or the import cannot resolve these
// types.
void registerMusicViewTypes(const char* module) {
  // The quoted string is the name QML documents use: renaming the class does not change it, and
  // changing it breaks the documents that use the old one.
  qmlRegisterType<MusicTrackCoverItem>(module, 1, 0, "MusicTrackCoverItem");
  qmlRegisterType<MusicPlaylistCoverItem>(module, 1, 0, "MusicPlaylistCoverItem");
  qmlRegisterType<MusicLibraryLogic>(module, 1, 0, "MusicLibraryLogic");
  qmlRegisterType<MusicPlaylistLogic>(module, 1, 0, "MusicPlaylistLogic");
  qmlRegisterType<MusicTrackRowLogic>(module, 1, 0, "MusicTrackRowLogic");
  qmlRegisterType<MusicTrackCardLogic>(module, 1, 0, "MusicTrackCardLogic");
  qmlRegisterType<MusicInviteCardLogic>(module, 1, 0, "MusicInviteCardLogic");
  qmlRegisterType<MusicAudioStripLogic>(module, 1, 0, "MusicAudioStripLogic");
  qmlRegisterType<MusicLinkPromptLogic>(module, 1, 0, "MusicLinkPromptLogic");
}

}  // namespace plimo
