// The pairing poll: a computer that is not signed in yet asks whether the
// phone has left its answer in the pairing slot. It has no token to send.

#include "PlimoTransport/APIClient.h"

namespace plimo {

namespace {

// The reply record of the poll.
struct Fetch {
  std::string sealed_b64;
  static Fetch fromJson(const Json& j) { return {json::req<std::string>(j, "sealed_b64")}; }
};

}  // namespace

QCoro::Task<std::optional<std::string>> APIClient::fetchPairing(std::string pairingId) {
  QNetworkRequest request = makeRequest(url("devices/companion/pairing/" + pathSegment(pairingId)), requestTimeout_);
  request.setRawHeader("Accept", "application/json");

  const Answer answer = co_await exchange(session, std::move(request), "GET", std::nullopt);
  // An empty slot, whatever the body says; checked before success.
  if (answer.status == 404) co_return std::nullopt;
  if (!isSuccess(answer.status)) throw badStatus(answer);
  co_return decodeReply<Fetch>(answer.body).sealed_b64;
}

}  // namespace plimo
