/*
 * Turns a ratchet session into its JSON dictionary and back. Optional keys are written only when
 * present, so an absent member reads back as an absent key. The key object held beside the raw key
 * bytes is not written and is null after reading.
 */
#include "PlimoCrypto/DoubleRatchetState.h"

#include "PlimoModels/Base64.h"

namespace plimo {

namespace {

// A member that is text and decodes with the lenient base64 reader.
std::optional<Bytes> bytesMember(const Json& dictionary, const char* key) {
  const auto it = dictionary.find(key);
  if (it == dictionary.end() || !it->is_string()) return std::nullopt;
  return base64Any(it->get_ref<const std::string&>());
}

// A missing counter and one that json::integerValue gives no integer for both read as 0, so a
// counter cannot make the whole read fail.
std::int64_t counterMember(const Json& dictionary, const char* key) {
  const auto it = dictionary.find(key);
  if (it == dictionary.end()) return 0;
  return json::integerValue(*it).value_or(0);
}

}  // namespace

Json DoubleRatchetState::toJSON() const {
  Json out = Json::object();
  out["rk"] = base64Encode(rootKey);
  out["sPriv"] = base64Encode(dhSelfPriv);
  out["sPub"] = base64Encode(dhSelfPub);
  if (dhRemotePub) out["rPub"] = base64Encode(*dhRemotePub);
  if (chainKeySend) out["cks"] = base64Encode(*chainKeySend);
  if (chainKeyRecv) out["ckr"] = base64Encode(*chainKeyRecv);
  out["nS"] = nSend;
  out["nR"] = nRecv;
  out["pn"] = pn;
  // Created as an object up front, so a session without skipped keys writes {} and not null.
  Json sk = Json::object();
  for (const auto& [id, key] : skipped) sk[id] = base64Encode(key);
  out["sk"] = std::move(sk);
  return out;
}

std::optional<DoubleRatchetState> DoubleRatchetState::fromJSON(const Json& dictionary) {
  if (!dictionary.is_object() || dictionary.empty()) return std::nullopt;
  auto rootKey = bytesMember(dictionary, "rk");
  auto selfPriv = bytesMember(dictionary, "sPriv");
  auto selfPub = bytesMember(dictionary, "sPub");
  if (!rootKey || !selfPriv || !selfPub) return std::nullopt;

  std::map<std::string, Bytes> skipped;
  if (const auto sk = dictionary.find("sk"); sk != dictionary.end() && sk->is_object()) {
    // A dictionary of text to text: one value of another type makes the whole
    // member unusable, while a text that does not decode drops only its entry.
    bool allText = true;
    for (const auto& value : *sk) allText = allText && value.is_string();
    if (allText) {
      for (auto it = sk->begin(); it != sk->end(); ++it) {
        if (auto key = base64Any(it.value().get_ref<const std::string&>())) skipped.emplace(it.key(), std::move(*key));
      }
    }
  }

  // The initialisers follow the declaration order of the members. The three counters share one
  // type, as do the keys, so swapping two of them would still compile. importedSelfKey is not
  // listed and keeps its null default.
  return DoubleRatchetState{
      std::move(*rootKey),
      std::move(*selfPriv),
      std::move(*selfPub),
      bytesMember(dictionary, "rPub"),
      bytesMember(dictionary, "cks"),
      bytesMember(dictionary, "ckr"),
      counterMember(dictionary, "nS"),
      counterMember(dictionary, "nR"),
      counterMember(dictionary, "pn"),
      std::move(skipped),
  };
}

}  // namespace plimo
