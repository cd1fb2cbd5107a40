// Line-oriented front end to the Yjs codec, used by the cross-check tests against the real
// `yjs` package: each input line is "<op> <hex> [<hex>...]", each output line the hex result
// or "error <reason>". Ops: merge <update>..., diff <update> <sv>, sv <update>.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "yjs/update.hpp"

namespace {

zelto::yjs::Bytes fromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) throw zelto::yjs::DecodeError("odd hex length");
  zelto::yjs::Bytes out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string toHex(const zelto::yjs::Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto v : b) {
    out.push_back(digits[v >> 4]);
    out.push_back(digits[v & 15]);
  }
  return out;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    std::vector<zelto::yjs::Bytes> args;
    for (std::string h; in >> h;) args.push_back(h == "-" ? zelto::yjs::Bytes{} : fromHex(h));
    try {
      if (op == "merge") {
        std::cout << toHex(zelto::yjs::mergeUpdates(args)) << '\n';
      } else if (op == "diff" && args.size() == 2) {
        std::cout << toHex(zelto::yjs::diffUpdate(args[0], args[1])) << '\n';
      } else if (op == "sv" && args.size() == 1) {
        std::cout << toHex(zelto::yjs::stateVectorFromUpdate(args[0])) << '\n';
      } else if (op == "roundtrip" && args.size() == 1) {
        std::cout << toHex(zelto::yjs::encodeUpdate(zelto::yjs::decodeUpdate(args[0]))) << '\n';
      } else {
        std::cout << "error unknown op\n";
      }
    } catch (const std::exception& e) {
      std::cout << "error " << e.what() << '\n';
    }
    std::cout.flush();
  }
  return 0;
}
