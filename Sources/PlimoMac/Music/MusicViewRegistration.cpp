/*
 * Makes the C++ types behind the music views creatable from QML, as version 1.0 of the given
 * module. It has to run before QML that uses these types is loaded.
 */
#include "PlimoMac/Music/MusicViewRegistration.h"

#include "PlimoMac/Music/MusicAudioStrip.h"
#include "PlimoMac/Music/MusicCards.h"
#include "PlimoMac/Music/MusicCovers.h"
#include "PlimoMac/Music/MusicLibraryScreen.h"
#include "PlimoMac/Music/MusicLinkPrompt.h"
#include "PlimoMac/Music/MusicPlaylistScreen.h"
#include "PlimoMac/Music/MusicTrackRow.h"

#include <QQmlEngine>

namespace plimo {

void registerMusicViewTypes(const char* module) {
  qmlRegisterType<MusicTrackCover>(module, 1, 0, "MusicTrackCoverItem");
  qmlRegisterType<MusicPlaylistCover>(module, 1, 0, "MusicPlaylistCoverItem");
  // QML knows the type by the quoted name, which here differs from the class: the class can be
  // renamed alone, the string only together with the QML that uses it.
  qmlRegisterType<MusicLibraryScreen>(module, 1, 0, "MusicLibraryLogic");
  qmlRegisterType<MusicPlaylistScreen>(module, 1, 0, "MusicPlaylistLogic");
  qmlRegisterType<MusicTrackRowLogic>(module, 1, 0, "MusicTrackRowLogic");
  qmlRegisterType<MusicTrackCardLogic>(module, 1, 0, "MusicTrackCardLogic");
  qmlRegisterType<MusicInviteCardLogic>(module, 1, 0, "MusicInviteCardLogic");
  qmlRegisterType<MusicAudioStripLogic>(module, 1, 0, "MusicAudioStripLogic");
  qmlRegisterType<MusicLinkPromptLogic>(module, 1, 0, "MusicLinkPromptLogic");
}

}  // namespace plimo
