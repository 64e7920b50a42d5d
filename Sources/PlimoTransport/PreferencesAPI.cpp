/*
 * Reads and replaces the user's sealed preferences on the server, turning a 404 on reading into an
 * empty result and encoding the raw bytes as base64 on writing.
 */
#include "PlimoTransport/PreferencesAPI.h"

#include "PlimoModels/Base64.h"
#include "PlimoTransport/APIClient.h"

namespace plimo {

Json SealedPrefsDTO::toJson() const {
  Json j = Json::object();
  json::put(j, "nonce", nonce);
  json::put(j, "ciphertext", ciphertext);
  json::putOpt(j, "updated_at", updated_at);
  return j;
}

SealedPrefsDTO SealedPrefsDTO::fromJson(const Json& j) {
  SealedPrefsDTO p;
  p.nonce = json::req<std::string>(j, "nonce");
  p.ciphertext = json::req<std::string>(j, "ciphertext");
  p.updated_at = json::opt<std::string>(j, "updated_at");
  return p;
}

QCoro::Task<std::optional<SealedPrefsDTO>> APIClient::sealedPrefs() {
  try {
    co_return co_await request<SealedPrefsDTO>("users/me/sealed-prefs", "GET", std::nullopt);
  } catch (const APIError& e) {
    // Nothing stored yet is a normal answer.
    if (e.kind() != APIError::Kind::badStatus || e.status() != 404) throw;
  }
  // Reached only after a 404. Other failures leave by exception, so a caller can tell "nothing
  // stored" from "could not be read".
  co_return std::nullopt;
}

QCoro::Task<> APIClient::putSealedPrefs(Bytes nonce, Bytes ciphertext) {
  // The body holds just these two members; updated_at is not sent.
  Json body = Json::object();
  json::put(body, "nonce", base64Encode(nonce));
  json::put(body, "ciphertext", base64Encode(ciphertext));
  co_await postNoContent("users/me/sealed-prefs", encodeBody(body), "PUT");
}

}  // namespace plimo
