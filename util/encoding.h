#pragma once
// Conversions between the program's GBK texts and the UTF-8 of the network, and the MD5
// digest. CP936 through iconv: a character CP936 lacks becomes "?", invalid input never
// ends the program.
#include <cstddef>
#include <string>
#include <string_view>

#include "util/text.h"

namespace velnox {

// Whether the CP936 converter reads a byte as the first of a pair (when the byte after it
// can follow). Unlike the texts' own rule, 0x80 (the euro sign) and 0xFF stand alone.
constexpr bool isCp936LeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// Length of the well-formed UTF-8 sequence at p (no overlongs, no surrogates, at most
// U+10FFFF), or 0 when the bytes there do not begin one: how every decoder of the network's
// UTF-8 tells a character from bytes that become "?".
inline size_t utf8SequenceLength(const char* p, size_t left) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  unsigned char b = s[0];
  if (b < 0x80) return 1;
  auto cont = [&](size_t i) { return i < left && (s[i] & 0xC0) == 0x80; };
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (b == 0xE0 && s[1] < 0xA0) return 0;
    if (b == 0xED && s[1] >= 0xA0) return 0;
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (b == 0xF0 && s[1] < 0x90) return 0;
    if (b == 0xF4 && s[1] >= 0x90) return 0;
    return 4;
  }
  return 0;
}

Bytes toUtf8(std::string_view text);
// The result ends at the first zero byte of the decoded text.
Text fromUtf8(std::string_view bytes);
// UTF-16LE with a terminating zero unit; empty text gives empty bytes.
Bytes gbkToUtf16(std::string_view text);
// 32 upper-case hex digits of MD5, empty on failure.
Text hashHex(std::string_view bytes);
// 16 lower-case hex digits: characters 9 to 24 of the lower-case digest of the text's bytes.
Text md5OfText(std::string_view text);

}  // namespace velnox
