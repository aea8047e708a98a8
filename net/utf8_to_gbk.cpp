#include "net/utf8_to_gbk.h"

#include <iconv.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "util/encoding.h"

namespace velnox {

namespace {

// What a code point of the Basic Multilingual Plane becomes, once looked up: kUnknown until
// then, kLacks when code page 936 has no such character (or iconv writes nothing for it),
// kSingle plus the byte for a one-byte form, else the two GBK bytes, lead byte high.
// kNoConverter: the converter could not be opened; the character reads as one CP936 lacks,
// but that answer is not remembered.
constexpr uint16_t kUnknown = 0;
constexpr uint16_t kLacks = 1;
constexpr uint16_t kNoConverter = 2;
constexpr uint16_t kSingle = 0x100;

// Shared by every thread: an entry is written only with the one value iconv gives for its
// code point, so a race merely looks it up twice.
std::atomic<uint16_t> g_bmp[0x10000];

// A converter that could not be opened (too many open files, a system without the charset)
// is tried again on the next use.
class Converter {
 public:
  Converter() : m_cd(open()) {}
  ~Converter() {
    if (ok()) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The GBK form of one well-formed UTF-8 sequence, in the table's encoding.
  uint16_t convert(const char* sequence, size_t length) {
    if (!ok()) m_cd = open();
    if (!ok()) return kNoConverter;
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    char in[4];
    std::memcpy(in, sequence, length);
    char out[8];
    char* ip = in;
    size_t inLeft = length;
    char* op = out;
    size_t outLeft = sizeof out;
    if (iconv(m_cd, &ip, &inLeft, &op, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return kLacks;
    const auto* o = reinterpret_cast<const unsigned char*>(out);
    switch (op - out) {
      case 1:
        return static_cast<uint16_t>(kSingle | o[0]);
      case 2:
        return static_cast<uint16_t>(o[0] << 8 | o[1]);
      default:
        return kLacks;
    }
  }

 private:
  static iconv_t open() { return iconv_open("CP936", "UTF-8"); }
  bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

  iconv_t m_cd;
};

uint16_t convertOne(const char* sequence, size_t length) {
  thread_local Converter converter;
  return converter.convert(sequence, length);
}

uint16_t lookUp(const unsigned char* s, size_t length) {
  const char* sequence = reinterpret_cast<const char*>(s);
  // Code points beyond the Basic Multilingual Plane are rare and are not remembered.
  if (length == 4) return convertOne(sequence, length);
  const uint32_t cp = length == 2 ? (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu)
                                  : (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
  uint16_t v = g_bmp[cp].load(std::memory_order_relaxed);
  if (v == kUnknown) {
    v = convertOne(sequence, length);
    if (v != kNoConverter) g_bmp[cp].store(v, std::memory_order_relaxed);
  }
  return v;
}

constexpr uint64_t kHighBits = 0x8080808080808080ull;

}  // namespace

Text utf8ToGbk(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (const void* zero = std::memchr(bytes.data(), 0, bytes.size()))
    bytes = bytes.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - bytes.data()));
  // No sequence becomes longer: one byte stays one, two, three and four become two at most.
  Text out(bytes.size(), '\0');
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  char* o = out.data();
  size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time, then byte by byte up to the next other byte.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (word & kHighBits) break;
      std::memcpy(o, s + i, 8);
      o += 8;
      i += 8;
    }
    while (i < n && s[i] < 0x80) *o++ = static_cast<char>(s[i++]);
    if (i == n) break;
    const size_t length = utf8SequenceLength(reinterpret_cast<const char*>(s + i), n - i);
    if (length == 0) {
      *o++ = '?';
      ++i;
      continue;
    }
    const uint16_t v = lookUp(s + i, length);
    i += length;
    if (v == kLacks || v == kNoConverter) {
      *o++ = '?';
    } else if (v < 0x200) {
      *o++ = static_cast<char>(v & 0xFF);
    } else {
      *o++ = static_cast<char>(v >> 8);
      *o++ = static_cast<char>(v & 0xFF);
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

}  // namespace velnox
