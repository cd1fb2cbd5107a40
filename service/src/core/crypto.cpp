/*
 * Supplies the random tokens, token hashes, ids and timestamps that sign-in and storage build on.
 * Functions that use libsodium first pass through `ensureSodium`, so callers need no setup step.
 * The clock and the id generator keep process-wide state behind mutexes: `newId` relies on
 * `nowMillis` never going backwards to keep its ids in order. Times are written and parsed as UTC,
 * whatever the machine's time zone.
 */
#include "core/crypto.hpp"

#include <sodium.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace zelto {

namespace {
struct SodiumInit {
  SodiumInit() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  }
};
// A function-local static is constructed once, even when threads arrive together. If the
// constructor throws, the next call tries again.
void ensureSodium() { static SodiumInit once; }
}  // namespace

std::string base64UrlEncode(std::string_view bytes) {
  ensureSodium();
  // The length libsodium reports includes a terminating NUL, which the resize below cuts off
  // again.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
  ensureSodium();
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Four characters carry three bytes, and the extra one covers the rounding: 43 characters get
  // room for 33 bytes and decode to 32.
  std::string out(text.size() * 3 / 4 + 1, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given `end`, the decoder stops at a foreign character without reporting an error. Comparing
  // `end` with the end of the text is what refuses such input.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string randomToken(std::size_t bytes) {
  ensureSodium();
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return base64UrlEncode(raw);
}

std::string randomDigits(int count) {
  ensureSodium();
  std::string out;
  // `randombytes_uniform` makes every digit equally likely, and building text keeps leading zeros.
  for (int i = 0; i < count; ++i) out.push_back(static_cast<char>('0' + randombytes_uniform(10)));
  return out;
}

std::string hashToken(std::string_view token) {
  ensureSodium();
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  // 32 bytes make 64 hex digits, plus the NUL that `sodium_bin2hex` writes.
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex, 64);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  ensureSodium();
  // `sodium_memcmp` reads the same number of bytes from both sides, so the lengths must agree
  // first.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::int64_t nowMillis() {
  static std::mutex m;
  static std::int64_t last = 0;
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  std::lock_guard lock(m);
  // If the system clock is set back, or another thread has already recorded a later reading, the
  // last value is repeated. Callers can therefore see equal times, but not falling ones.
  if (now < last) now = last;
  last = now;
  return now;
}

std::string newId() {
  ensureSodium();
  static std::mutex m;
  static std::int64_t lastMs = -1;
  static unsigned char lastRand[10];
  unsigned char b[16];
  {
    // Held while the time is read and `lastRand` is used, so ids get their order in one place.
    // `nowMillis` takes its own mutex inside this one.
    std::lock_guard lock(m);
    auto ms = nowMillis();
    // Counting starts at the last byte and carries to the left: an ending of 01 ff becomes 02 00.
    if (ms == lastMs) {
      // Same millisecond: count up the random part so the order still follows creation.
      for (int i = 9; i >= 0; --i)
        if (++lastRand[i] != 0) break;
    } else {
      randombytes_buf(lastRand, sizeof lastRand);
      lastRand[0] &= 0x0f;  // leave room to count up without overflowing into the version bits
      lastMs = ms;
    }
    // The highest byte goes first, so comparing ids as text compares their times: 258 ms is stored
    // as 00 00 00 00 01 02.
    for (int i = 0; i < 6; ++i) b[i] = static_cast<unsigned char>(ms >> (8 * (5 - i)));
    for (int i = 0; i < 10; ++i) b[6 + i] = lastRand[i];
  }
  // These two lines set the version (7) and the variant bits that mark a UUID, overwriting the
  // bits that were there.
  b[6] = static_cast<unsigned char>(0x70 | (b[6] & 0x0f));
  b[8] = static_cast<unsigned char>(0x80 | (b[8] & 0x3f));
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

std::string isoFromMillis(std::int64_t ms) {
  // Splits the time into whole seconds and a rest: 1500 ms gives second 1 and ".500".
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

std::string nowIso() { return isoFromMillis(nowMillis()); }

std::int64_t millisFromIso(std::string_view s) {
  int y, mo, d, h, mi, sec, frac = 0;
  if (s.size() < 19) return -1;
  std::string str(s);
  int n = 0;
  // `%n` reports how many characters were read. Requiring 19 refuses fields that are too short,
  // such as a one-digit month.
  if (std::sscanf(str.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &n) != 6 || n != 19)
    return -1;
  std::string_view rest = s.substr(19);
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    int digits = 0;
    while (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front()))) {
      // Digits after the third are checked but dropped, and shorter fractions are scaled up below:
      // ".5" gives 500 and ".678912" gives 678.
      if (digits < 3) frac = frac * 10 + (rest.front() - '0');
      ++digits;
      rest.remove_prefix(1);
    }
    if (digits == 0) return -1;
    for (int i = digits; i < 3; ++i) frac *= 10;
  }
  // A missing zone counts as UTC; other offsets are refused, not converted.
  if (rest == "Z" || rest == "+00:00") {
  } else if (!rest.empty()) {
    return -1;
  }
  // Second 60 allows for a leap second, which `timegm` carries into the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return -1;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  return static_cast<std::int64_t>(timegm(&tm)) * 1000 + frac;
}

}  // namespace zelto
