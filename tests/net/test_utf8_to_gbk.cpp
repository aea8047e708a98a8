// The fast decoder of received UTF-8 gives what fromUtf8 gives, for every code point and
// for random bytes, valid or not.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "net/utf8_to_gbk.h"
#include "util/encoding.h"

namespace velnox {
namespace {

std::string utf8Of(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

bool isTagCharacter(uint32_t cp) { return cp >= 0xE0000 && cp <= 0xE007F; }

// Each code point of the Basic Multilingual Plane alone and between ASCII letters. The
// token chain on the bytes relies on the euro sign being the only character that code page
// 936 writes as one byte of 0x80 or above.
TEST(Utf8ToGbk, EveryCharacterOfTheBasicPlaneAsFromUtf8) {
  for (uint32_t cp = 1; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string alone = utf8Of(cp);
    const Text gbk = utf8ToGbk(alone);
    ASSERT_EQ(gbk, fromUtf8(alone)) << std::hex << cp;
    ASSERT_EQ(utf8ToGbk("a" + alone + "b"), "a" + gbk + "b") << std::hex << cp;
    const bool singleHigh = gbk.size() == 1 && static_cast<unsigned char>(gbk[0]) >= 0x80;
    ASSERT_EQ(singleHigh, cp == 0x20AC) << std::hex << cp;
  }
}

TEST(Utf8ToGbk, CharactersBeyondTheBasicPlaneAsFromUtf8) {
  // fromUtf8 once let iconv drop the tag characters; they are compared once it replaces them.
  const bool tagsReplaced = fromUtf8("\xF3\xA0\x80\x81") == "?";
  // Code page 936 has none of them; every 61st of each plane, and the tag block whole.
  std::string some;
  for (uint32_t cp = 0x10000; cp <= 0x10FFFF; cp += 61)
    if (!isTagCharacter(cp)) some += utf8Of(cp) + "$";
  for (uint32_t cp = 0xE0000; cp < 0xE0100; ++cp)
    if (tagsReplaced || !isTagCharacter(cp)) some += utf8Of(cp) + "$";
  EXPECT_EQ(utf8ToGbk(some), fromUtf8(some));
}

TEST(Utf8ToGbk, CharactersCodePage936LacksBecomeOneQuestionMarkEach) {
  EXPECT_EQ(utf8ToGbk("$ov_\xF3\xA0\x80\x81ml$x"), "$ov_?ml$x");  // a tag character
  EXPECT_EQ(utf8ToGbk("\xF3\xA0\x81\xBF\xF0\x9F\x98\x80가"), "???");
  EXPECT_EQ(utf8ToGbk("€"), "\x80");
  EXPECT_EQ(utf8ToGbk("\xE7\xBD\xB8"), "\xC1\x55");
}

TEST(Utf8ToGbk, EndsAtTheFirstZeroByte) {
  EXPECT_EQ(utf8ToGbk(std::string("abc\0def", 7)), "abc");
  EXPECT_EQ(utf8ToGbk(std::string("\0", 1)), "");
  EXPECT_EQ(utf8ToGbk(""), "");
}

// Bytes drawn mostly from where UTF-8 is decided: lead bytes, continuation bytes, the bytes
// never used, and ASCII in runs long and short (the eight-byte fast path and its edges).
TEST(Utf8ToGbk, RandomBytesAsFromUtf8) {
  std::mt19937 random(936);
  const unsigned char interesting[] = {0x00, 0x24, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                       0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE4, 0xE7, 0xED, 0xEF, 0xF0,
                                       0xF3, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF, 0xAC, 0x82, 0xE2};
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    for (int n = static_cast<int>(random() % 40); n > 0; --n) {
      switch (random() % 4) {
        case 0:
          bytes += static_cast<char>(interesting[random() % sizeof interesting]);
          break;
        case 1:
          bytes.append(random() % 20, static_cast<char>('a' + random() % 26));
          break;
        case 2:
          bytes += utf8Of(0x4E00 + random() % 0x5200);
          break;
        default:
          bytes += static_cast<char>(random() % 256);
          break;
      }
    }
    ASSERT_EQ(utf8ToGbk(bytes), fromUtf8(bytes)) << ::testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace velnox
