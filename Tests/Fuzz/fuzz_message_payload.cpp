// The plaintext of every message: decoding never fails, what it decodes can
// always be encoded (never to empty bytes), and decode→encode→decode is stable
// after one pass, for the payload and for a note embedded in it.

#include "FuzzSupport.h"
#include "PlimoCrypto/MessagePayload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plimo;
  const Bytes input(data, data + size);
  fuzz::checkPayload(input);
  if (const auto note = MessagePayload::decode(input).note) fuzz::checkPayload(*note);
  return 0;
}
