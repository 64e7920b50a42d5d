#pragma once

// A phone held up to the window's pairing code until the computer is in, as a
// camera pointed at the screen: it reads the code at every look and answers
// each offer it has not answered yet, so a code replaced after it was read is
// read and answered again. Header-only, for the suites that link Qt Quick.

#include "Harness/Await.h"
#include "Harness/QrScan.h"
#include "PhoneDouble/PhonePairing.h"
#include "TestMain/TestPaths.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace plimo::test {

// `answer` leaves the phone's answer to an offer (the code's text) in a slot
// of `server` and throws when it cannot. Nothing once `signedIn` holds;
// otherwise what the phone saw and did, with the last picture of the window
// saved, for the failure message.
inline std::optional<std::string> holdPhoneToWindow(TestServer& server, QQuickWindow* window,
                                                    const std::function<void(const std::string&)>& answer,
                                                    const std::function<bool()>& signedIn, int timeoutMs = 30000) {
  int looks = 0;
  int reads = 0;
  std::set<std::string> answered;
  std::string lastError;
  QImage lastPicture;
  QElapsedTimer sinceAnswer;
  const bool in = waitUntil([&] {
    // The answer's own reply can be lost while the computer takes it: being
    // in is what counts.
    if (signedIn()) return true;
    // A code just answered is left a few polls' time before the next look.
    if (sinceAnswer.isValid() && sinceAnswer.elapsed() < 2000) return false;
    ++looks;
    lastPicture = window->grabWindow();
    const std::optional<std::string> offer = scanQr(lastPicture);
    if (!offer) return false;
    ++reads;
    try {
      const nlohmann::json parsed = nlohmann::json::parse(*offer, nullptr, false);
      const std::string pairingId = parsed.is_object() ? parsed.value("pairingId", std::string()) : std::string();
      if (answered.count(pairingId)) return false;
      answer(*offer);
      answered.insert(pairingId);
      sinceAnswer.start();
    } catch (const std::exception& e) {
      lastError = e.what();
    }
    return false;
  }, timeoutMs);
  if (in) return std::nullopt;

  const QString picture = outputDir() + QStringLiteral("/phone-at-window-%1.png")
                                            .arg(QDateTime::currentMSecsSinceEpoch());
  lastPicture.save(picture);
  std::string seen = "not signed in after " + std::to_string(timeoutMs) + " ms: looked " + std::to_string(looks) +
                     " times, read a code " + std::to_string(reads) + " times, answered " +
                     std::to_string(answered.size()) + " offers";
  // How often the computer asked for each answered slot, its answer there.
  for (const std::string& id : answered)
    seen += " " + id + " (polled " +
            std::to_string(server.requests("GET", "/v1/devices/companion/pairing/" + id).size()) + " times)";
  if (!lastError.empty()) seen += "; the last answer failed: " + lastError;
  return seen + "; the window last looked like " + picture.toStdString();
}

// The phone granting `grant` (a companion device's session) to every offer.
inline std::optional<std::string> holdPhoneToWindow(TestServer& server, QQuickWindow* window, const Bytes& grant,
                                                    const std::function<bool()>& signedIn, int timeoutMs = 30000) {
  return holdPhoneToWindow(
      server, window,
      [&](const std::string& offer) { deliverPairingAnswer(server, answerPairingOffer(offer, grant)); }, signedIn,
      timeoutMs);
}

}  // namespace plimo::test
