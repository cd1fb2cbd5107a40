// libFuzzer: the Yjs update codec on arbitrary bytes. Malformed input must end in DecodeError and
// nothing else; what decodes must survive merging, diffing and re-encoding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "slates/slateRoom.hpp"
#include "yjs/update.hpp"

using namespace zelto::yjs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  try {
    decodeStateVector(input);
  } catch (const DecodeError&) {
  }
  try {
    const auto decoded = decodeUpdate(input, zelto::slates::SlateRoom::kUpdateLimits);
    const Bytes update(data, data + size);
    const Bytes encoded = encodeUpdate(decoded);
    const Bytes merged = mergeUpdates({update, encoded});
    const Bytes sv = stateVectorFromUpdate(merged);
    decodeUpdate(diffUpdate(merged, sv));
    decodeUpdate(diffUpdate(update, encodeStateVector({})));
  } catch (const DecodeError&) {
  }
  return 0;
}
