// libFuzzer: y-protocols messages (sync and awareness) as a slate room receives them from a
// socket, several frames per input: the room must ignore or apply each, never fail.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "slates/slateRoom.hpp"

using namespace zelto;

namespace {

struct MemoryStore : slates::DocumentStore {
  std::vector<yjs::Bytes> rows;
  std::vector<yjs::Bytes> load() override { return rows; }
  void append(const yjs::Bytes& u) override { rows.push_back(u); }
  void replace(const yjs::Bytes& s) override { rows = {s}; }
};

struct NullPeer : slates::Peer {
  void send(std::shared_ptr<const std::string>) override {}
  void close(std::uint16_t, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    yjs::parseMessage({data, size});
  } catch (const yjs::DecodeError&) {
  }
  slates::SlateRoom room(std::make_unique<MemoryStore>(),
                         [](const std::string& user) { return user == "ann"; });
  auto ann = std::make_shared<NullPeer>(), guest = std::make_shared<NullPeer>();
  room.join(ann, "ann");
  room.join(guest, "guest");
  // Frames are separated by the bytes "\xff\xfe"; odd frames come from the read-only guest.
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (int i = 0; !rest.empty(); ++i) {
    const auto cut = rest.find("\xff\xfe");
    room.receive(i % 2 ? guest.get() : ann.get(), rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 2);
  }
  room.state();
  room.leave(ann.get());
  return 0;
}
