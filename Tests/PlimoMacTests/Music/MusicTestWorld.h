#pragma once

// A music library of one account against a private test server, with its own
// decrypted cache in a temporary folder, a wrap key, and the notices it shows.

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PlimoCrypto/PlaylistKeys.h"
#include "PlimoMac/Services/Music/MusicFiles.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plimo::test {

struct Notice {
  std::string title;
  std::optional<std::string> subtitle;
  friend bool operator==(const Notice&, const Notice&) = default;
};

// One signed-in account: its client, cache and library.
struct MusicAccount {
  MusicAccount(TestServer& server, const std::string& userID, std::optional<Bytes> wrapKey, const QString& root)
      : MusicAccount(server, server.createAccount(userID), std::move(wrapKey), root) {}
  // Another device of an existing account, such as the user's phone.
  MusicAccount(TestServer& server, TestDevice signedIn, std::optional<Bytes> wrapKey, const QString& root)
      : device(std::move(signedIn)),
        api(std::make_shared<APIClient>(ServerConfig{server.apiBase(), server.wsURL()})),
        cacheFolder(root + QStringLiteral("/") + QString::fromStdString(device.deviceId) + QStringLiteral("/PlimoMusic")),
        files(cacheFolder),
        library(&files) {
    api->setDeviceToken(device.token);
    session.api = api;
    session.wrapKey = std::move(wrapKey);
    session.showToast = [this](std::string title, std::optional<std::string> subtitle) {
      notices.push_back({std::move(title), std::move(subtitle)});
    };
    session.selfDisplayName = [] { return std::string("Алексей"); };
    session.selfUserID = [id = device.userId]() -> std::optional<std::string> { return id; };
  }

  // Starts the session and waits for its first refresh, so that it does not
  // race the test.
  void start() {
    bool refreshed = false;
    const auto connection =
        QObject::connect(&library, &MusicLibrary::playlistsChanged, [&refreshed] { refreshed = true; });
    library.start(session);
    EXPECT_TRUE(waitUntil([&] { return refreshed; }));
    QObject::disconnect(connection);
  }

  QStringList cacheFiles() const { return QDir(cacheFolder).entryList(QDir::Files | QDir::Hidden | QDir::System); }

  TestDevice device;
  std::shared_ptr<APIClient> api;
  QString cacheFolder;
  MusicFiles files;
  MusicLibrary library;
  MusicSession session;
  std::vector<Notice> notices;
};

class MusicWorld : public ::testing::Test {
 protected:
  static Bytes newWrapKey() { return PlaylistKeys::newContentKey(); }

  std::vector<RecordedRequest> requestsTo(const std::string& method, const std::string& prefix) {
    std::vector<RecordedRequest> found;
    for (auto& r : server.requests())
      if (r.method == method && r.path.starts_with(prefix)) found.push_back(std::move(r));
    return found;
  }
  std::size_t countRequests(const std::string& method, const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r.method == method && r.path == path) ++n;
    return n;
  }

  TestServer server;
  QTemporaryDir root;
  MusicAccount me{server, "alice", newWrapKey(), root.path()};
};

}  // namespace plimo::test
