#pragma once

// What the music journeys share: a playlist with a tone in it, made through
// another device's music library, and the window signed in with its music
// library running.

#include "../../Music/AudioFixtures.h"
#include "../../Music/MusicTestWorld.h"
#include "JourneySupport.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"

#include <string>

namespace plimo::test::journey {

inline std::size_t requestsTo(TestServer& server, const std::string& method, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& r : server.requests())
    if (r.method == method && r.path.starts_with(prefix)) ++n;
  return n;
}

// A playlist of `account` holding one tone made here (1.5 s unless asked).
inline Playlist playlistWithATone(MusicAccount& account, const std::string& title, const QString& folder,
                                  int toneMs = 1500) {
  const QString tone = folder + "/Оркестр - Ля.ogg";
  EXPECT_TRUE(makeTone(tone, toneMs, ToneFormat::opus));
  const Playlist created = await(account.library.create(title, false, true));
  await(account.library.upload({tone}, created.id.rawValue()));
  await(account.library.refresh());
  return *account.library.playlist(created.id.rawValue());
}

// Shows the window and waits until its session and music library run.
inline bool showSignedIn(WindowApp& app) {
  if (!app.window) return false;
  app.window->show();
  return waitUntil([&] { return app.window->isExposed() && app.item("sidebar") != nullptr; }, 15000) &&
         waitUntil([] { return MusicLibrary::shared().api() != nullptr; }, 15000);
}

// The process has one music library; each journey starts and ends with it empty.
struct FreshLibrary {
  FreshLibrary() { MusicLibrary::shared().reset(); }
  ~FreshLibrary() { MusicLibrary::shared().reset(); }
};

}  // namespace plimo::test::journey
