#pragma once

// Everything the application state takes from outside, in one place, so tests
// run it on temporary folders, a private secret store, a virtual clock, a
// local test server and a platform and engine of their own. The application
// uses standard(): the user's folders, the system clock, the built-in server,
// the desktop and the real sync engine.

#include "PlimoMac/Services/Music/PlaybackServices.h"
#include "PlimoStore/Keychain.h"
#include "PlimoTransport/APIClient.h"
#include "PlimoTransport/Async.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QNetworkAccessManager;

namespace plimo {

class AppPlatform;
class AppState;
class AvatarCache;
class CallRoomFactory;
class NotificationManager;
class SessionEngine;
class UserDefaults;

// What boot hands the engine it makes.
struct SessionSetup {
  std::string userID;  // lower-cased
  std::string deviceToken;
  std::shared_ptr<APIClient> api;
  const SecretStore& secrets;
  const ServerConfig& server;
  Clock& clock;
  AppState& app;
};

using EngineFactory = std::function<std::unique_ptr<SessionEngine>(const SessionSetup&)>;

struct AppEnvironment {
  explicit AppEnvironment(ServerConfig server);

  // The application's own environment.
  static AppEnvironment standard();
  // The folder of the local database: "PlimoMac" in the user's application
  // data folder, or in the temporary folder when there is none.
  static std::filesystem::path standardStoreDirectory();

  // Process environment variables as read once at construction; a variable
  // set to the empty text is present.
  std::map<std::string, std::string> variables;
  SecretStore secrets;
  std::filesystem::path storeDirectory;
  // The attachment cache folder.
  QString mediaFolder;
  // The story media cache folder ("Plimo/stories" in the user's caches).
  QString storiesFolder;
  UserDefaults* defaults = nullptr;
  Clock* clock = nullptr;
  ServerConfig server;
  // The network session of the server client; none means the shared one.
  QNetworkAccessManager* network = nullptr;
  AppPlatform* platform = nullptr;
  // None means no notifications are posted and no badge is shown.
  NotificationManager* notifications = nullptr;
  AvatarCache* avatars = nullptr;
  // Makes the session's engine; empty means the real sync engine.
  EngineFactory makeEngine;
  // Makes what each session's player plays through; empty means the real
  // audio output and the desktop's media controls.
  std::function<PlaybackServices()> playbackServices;
  // Makes the call rooms; none means the media room client on the
  // computer's microphone, camera and speakers.
  CallRoomFactory* callRooms = nullptr;
};

}  // namespace plimo
