#include "PlimoMac/Views/Pairing/PairingService.h"

#include "PlimoCrypto/CryptoError.h"
#include "PlimoCrypto/TransportCipher.h"
#include "PlimoMac/Views/Pairing/QRCode.h"
#include "PlimoModels/Base64.h"

#include <QPointer>

namespace plimo {

namespace {

// The phone's answer as a PairingEnvelope, or nothing when the text is not one
// (then it counts as no answer at all).
std::optional<PairingEnvelope> decodeEnvelope(const std::string& text) {
  try {
    return json::as<PairingEnvelope>(json::parse(text));
  } catch (const JsonError&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

PairingService::PairingService(std::shared_ptr<APIClient> api, std::string deviceLabel, Clock& clock,
                               QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      clock_(&clock),
      deviceLabel_(deviceLabel.empty() ? kUnnamedComputerLabel : std::move(deviceLabel)) {}

PairingService::~PairingService() { cancel(); }

std::string PairingService::randomPairingId() { return base64UrlEncodeUnpadded(crypto::randomBytes(18)); }

void PairingService::start() {
  cancel();
  auto ephemeral = std::make_shared<const PairingCrypto::Ephemeral>();
  PairingOffer offer(randomPairingId(), ephemeral->publicKeyB64(), PairingCrypto::randomNonceB64(16), deviceLabel_);
  ephemeral_ = std::move(ephemeral);
  offerText_ = json::dump(offer.toJson());
  offer_ = std::move(offer);

  qrImage_ = QRCode::image(*offerText_, kQRScale);
  emit qrImageChanged();
  setStatus(Status::waiting());
  poll();
}

void PairingService::cancel() {
  if (pollTask_) pollTask_->cancel();
  pollTask_.reset();
}

void PairingService::poll() {
  if (!api_ || !offer_ || !ephemeral_) return;
  pollTask_ = spawn(this, [self = QPointer<PairingService>(this), api = api_, clock = clock_, offer = *offer_,
                           eph = ephemeral_](CancelToken token) -> QCoro::Task<> {
    while (!token.isCancelled()) {
      std::optional<std::string> answer;
      try {
        answer = co_await api->fetchPairing(offer.pairingId);
      } catch (const APIError&) {
        // Network, server and reply failures are retried after the pause.
      }
      // An answer for an offer that was replaced or abandoned meanwhile, or
      // for a screen that is gone, must not change what is shown now.
      if (!self || token.isCancelled()) co_return;
      if (answer) {
        if (const auto envelope = decodeEnvelope(*answer)) {
          self->complete(*envelope, offer, *eph);
          co_return;  // complete() may have destroyed the service
        }
      }
      co_await sleep(kPollInterval, token, *clock);
      if (!self) co_return;
    }
  });
}

void PairingService::complete(const PairingEnvelope& envelope, const PairingOffer& offer,
                              const PairingCrypto::Ephemeral& eph) {
  if (status_.kind == Status::Kind::success) return;
  cancel();

  std::optional<LinkGrant> grant;
  try {
    const Bytes key = PairingCrypto::deriveTransportKey(eph.privateKey, envelope.phoneEphemeralPubB64, offer.nonceB64);
    const auto sealed = base64Any(envelope.sealedB64);
    if (sealed) grant = TransportCipher(key).openJSON<LinkGrant>(*sealed);
  } catch (const std::exception&) {
    // Why it failed is not shown, logged or kept.
  }

  if (!grant || !isAcceptable(*grant)) {
    setStatus(Status::failed(kFailureMessage));
    return;
  }
  setStatus(Status::success());
  // A copy: signing in may close the screen and destroy this service.
  const auto callback = onPaired;
  if (callback) callback(*grant);
}

bool PairingService::isAcceptable(const LinkGrant& grant) {
  // Without a token, an account or a session id the grant cannot sign a
  // session in; accepting it would report a failed pairing as success.
  return grant.v == 2 && !grant.deviceToken.empty() && !grant.userID.empty() && !grant.sessionID.empty();
}

void PairingService::setStatus(Status status) {
  status_ = std::move(status);
  emit statusChanged();
}

}  // namespace plimo
