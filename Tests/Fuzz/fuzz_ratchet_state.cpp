// The stored ratchet state, as the session table keeps it. Reading it back
// from what it wrote gives the same state; alice's messages tried on it throw
// only RatchetError or PrimitiveError, leave it exactly as stored when they
// fail, and open only to what alice sent; a send from it throws only those too.

#include "FuzzSupport.h"

namespace {

using namespace plimo;

void tryDecrypt(const DoubleRatchetState& stored, const RatchetMessage& message, const Bytes& sent) {
  DoubleRatchetState state = stored;
  const std::string before = json::dump(state.toJSON());
  try {
    FUZZ_CHECK(DoubleRatchet::decrypt(state, message, fuzz::fixedRandom("bob")) == sent);
    return;
  } catch (const DoubleRatchet::RatchetError&) {
  } catch (const crypto::PrimitiveError&) {
  } catch (...) {
    fuzz::undocumented("DoubleRatchet::decrypt");
  }
  FUZZ_CHECK(json::dump(state.toJSON()) == before);
}

void trySend(const DoubleRatchetState& stored) {
  DoubleRatchetState state = stored;
  try {
    const RatchetMessage m = DoubleRatchet::encrypt(state, toBytes("ответ"), fuzz::fixedRandom("bob"));
    FUZZ_CHECK(m.header.dhPub.size() == 32 && m.header.mn == stored.nSend);
  } catch (const DoubleRatchet::RatchetError&) {
  } catch (const crypto::PrimitiveError&) {
  } catch (...) {
    fuzz::undocumented("DoubleRatchet::encrypt");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto dictionary = json::tryParse(fuzz::textOf(data, size));
  if (!dictionary) return 0;
  std::optional<DoubleRatchetState> state;
  try {
    state = DoubleRatchetState::fromJSON(*dictionary);
  } catch (...) {
    fuzz::undocumented("DoubleRatchetState::fromJSON");
  }
  if (!state) return 0;

  const Json written = state->toJSON();
  const auto again = DoubleRatchetState::fromJSON(json::parse(json::dump(written)));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(json::dump(again->toJSON()) == json::dump(written));

  const auto& talk = fuzz::conversation();
  for (std::size_t i = 0; i < talk.fromAlice.size(); ++i) tryDecrypt(*state, talk.fromAlice[i], talk.plaintexts[i]);
  trySend(*state);
  return 0;
}
