#pragma once

// Signs this computer in without a password. The service shows a one-time
// pairing offer as a QR code; the phone scans it, seals the account's grant to
// the offer's key and leaves the sealed answer in the server's pairing slot
// under the offer's pairing id. The service polls that slot, opens the answer
// with the offer's private key and hands the grant to its owner.
//
// One service belongs to one pairing screen. Nothing of an offer outlives the
// service: keys, offer and QR image live in memory only. Main thread only.

#include "PlimoCrypto/PairingCrypto.h"
#include "PlimoModels/Pairing.h"
#include "PlimoTransport/APIClient.h"
#include "PlimoTransport/Async.h"

#include <QImage>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace plimo {

class PairingService : public QObject {
  Q_OBJECT

 public:
  // Where the pairing stands.
  struct Status {
    enum class Kind { idle, waiting, success, failed };

    Kind kind = Kind::idle;
    std::string message;  // the text shown to the user; only `failed` has one

    static Status idle() { return {Kind::idle, {}}; }
    static Status waiting() { return {Kind::waiting, {}}; }
    static Status success() { return {Kind::success, {}}; }
    static Status failed(std::string message) { return {Kind::failed, std::move(message)}; }

    friend bool operator==(const Status&, const Status&) = default;
  };

  // The one message of a failed attempt.
  static constexpr const char* kFailureMessage = "Не удалось войти. Обновите Plimo на телефоне и попробуйте снова.";
  static constexpr std::chrono::milliseconds kPollInterval{1500};
  // Pixels per module of the QR image.
  static constexpr double kQRScale = 8;

  // `api` is used only for the pairing poll; it needs no device token. With
  // none (demonstration mode) offers are shown but no server is ever asked.
  // `deviceLabel` is the computer's name, which the offer carries; "Mac"
  // when the desktop gives none (empty).
  explicit PairingService(std::shared_ptr<APIClient> api, std::string deviceLabel = localDeviceLabel(),
                          Clock& clock = Clock::system(), QObject* parent = nullptr);
  ~PairingService() override;

  const Status& status() const { return status_; }
  // The QR code of the current offer; nothing before the first start(), and
  // nothing when the code could not be drawn.
  const std::optional<QImage>& qrImage() const { return qrImage_; }
  const std::string& deviceLabel() const { return deviceLabel_; }
  // The offer on show, exactly as the QR code carries it.
  const std::optional<std::string>& offerText() const { return offerText_; }

  // Called once when an answer has been opened and accepted, after the status
  // became `success`. The callback may destroy the service.
  std::function<void(const LinkGrant&)> onPaired;

  // A new offer with new keys and pairing id, its QR code, `waiting`, and a
  // new poll loop in place of any running one. Callable in any state.
  void start();
  // Stops polling; status, offer and image stay.
  void cancel();

  // 18 random bytes as unpadded base64url: always 24 characters.
  static std::string randomPairingId();

 signals:
  void statusChanged();
  void qrImageChanged();

 private:
  void poll();
  // Opens an answer with the offer and key of the loop that received it.
  void complete(const PairingEnvelope& envelope, const PairingOffer& offer, const PairingCrypto::Ephemeral& eph);
  void setStatus(Status status);
  // Whether the grant can sign a session in.
  static bool isAcceptable(const LinkGrant& grant);

  std::shared_ptr<APIClient> api_;
  Clock* clock_;
  Status status_;
  std::optional<QImage> qrImage_;
  std::string deviceLabel_;
  std::shared_ptr<const PairingCrypto::Ephemeral> ephemeral_;
  std::optional<PairingOffer> offer_;
  std::optional<std::string> offerText_;
  std::optional<Job> pollTask_;
};

}  // namespace plimo
