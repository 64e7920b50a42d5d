// The pairing payloads read from the phone and the server: the QR offer, the
// envelope in the pairing slot and the account grant. Each reader throws only
// JsonError, and what it reads writes back to the same value.

#include "FuzzSupport.h"
#include "PlimoModels/Pairing.h"

namespace {

using namespace plimo;

template <class T>
void check(const Json& value) {
  std::optional<T> read;
  try {
    read = json::as<T>(value);
  } catch (const JsonError&) {
    return;
  } catch (...) {
    fuzz::undocumented("a pairing reader");
  }
  const Json written = read->toJson();
  FUZZ_CHECK(T::fromJson(written) == *read);
  FUZZ_CHECK(T::fromJson(json::parse(json::dump(written))) == *read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = json::tryParse(fuzz::textOf(data, size));
  if (!value) return 0;
  check<PairingOffer>(*value);
  check<PairingEnvelope>(*value);
  check<LinkGrant>(*value);
  return 0;
}
