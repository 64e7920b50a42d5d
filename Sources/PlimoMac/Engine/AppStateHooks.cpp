#include "PlimoMac/Engine/AppStateHooks.h"

#include "PlimoMac/Engine/DirectMessengerError.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"
#include "PlimoCrypto/X3DHSession.h"
#include "PlimoTransport/APIError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace plimo {

namespace {

std::filesystem::path cachesFolder() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && std::filesystem::path(xdg).is_absolute()) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".cache";
  return {};
}

// Byte count of a decoded base64 text, -1 when it does not decode.
long long decodedSize(const std::string& text) {
  const auto bytes = base64Any(text);
  return bytes ? static_cast<long long>(bytes->size()) : -1;
}

std::string bundleLine(const char* side, const RemoteDeviceBundleDTO& b) {
  const auto identity = base64Any(b.identity_key_pub);
  const auto spk = base64Any(b.signed_prekey_pub);
  const auto sig = base64Any(b.signed_prekey_sig);
  const bool verifies = identity && spk && sig && X3DHSession::verifySignedPrekey(*identity, *spk, *sig);
  return std::string("  ") + side + " device=" + b.device_id + " proto=" + std::to_string(b.protocol.value_or(1)) +
         " extra=" + (b.isExtraInbox() ? "true" : "false") + " id=" + std::to_string(decodedSize(b.identity_key_pub)) +
         "B spk=" + std::to_string(decodedSize(b.signed_prekey_pub)) +
         "B sig=" + std::to_string(decodedSize(b.signed_prekey_sig)) + "B verify=" + (verifies ? "true" : "false") +
         "\n";
}

}  // namespace

std::filesystem::path AppStateHooks::sendLogPath() {
  const auto caches = cachesFolder();
  if (caches.empty()) return {};
  return caches / "Plimo" / "send-errors.log";
}

void AppStateHooks::appendToSendLog(const std::string& text) {
  const auto path = sendLogPath();
  if (path.empty()) return;
  // The log lives in the app's own caches folder and makes no folder of its
  // own: until the app has made that folder, a line is lost. Lines name
  // chats and devices, so the folder is closed to others.
  if (::chmod(path.parent_path().c_str(), 0700) != 0) return;
  // Appending opens or makes the file in one step; one write per call keeps
  // lines from several writers whole.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

std::string sendLogTime(const QDateTime& now) {
  return now.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString() + " +0000";
}

void logBundles(AppStateHooks& app, const QDateTime& now, const std::string& peer,
                const std::vector<RemoteDeviceBundleDTO>& peerDevices, const std::string& me,
                const std::vector<RemoteDeviceBundleDTO>& selfDevices, const std::string& myDevice) {
  std::string text = sendLogTime(now) + " bundles for peer " + peer + " (me " + me + ", this Mac " + myDevice + ")\n";
  // An empty list leaves one empty line in its place.
  for (const auto& b : peerDevices) text += bundleLine("peer", b);
  if (peerDevices.empty()) text += "\n";
  for (const auto& b : selfDevices) text += bundleLine("self", b);
  if (selfDevices.empty()) text += "\n";
  app.appendLog(text);
}

const char* DirectMessengerError::what() const noexcept {
  switch (kind_) {
    case Kind::notRegistered: return "DirectMessengerError.notRegistered";
    case Kind::badBundle: return "DirectMessengerError.badBundle";
    case Kind::peerNeedsUpdate: return "DirectMessengerError.peerNeedsUpdate";
  }
  return "DirectMessengerError";
}

}  // namespace plimo
