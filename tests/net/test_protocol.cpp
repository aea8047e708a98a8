// The token chain: which effects a received message produces, in which order, and with
// which payloads.
#include <gtest/gtest.h>

#include <random>

#include "net/protocol.h"
#include "util/encoding.h"

namespace velnox {
namespace {

struct ChainCase {
  const char* name;
  std::string message;
  std::vector<std::pair<EffectKind, std::string>> expected;
};

using K = EffectKind;

class TokenChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(TokenChain, YieldsEffectsInOrder) {
  const ChainCase& c = GetParam();
  const auto effects = tokenChain(c.message);
  ASSERT_EQ(effects.size(), c.expected.size());
  for (size_t i = 0; i < effects.size(); ++i) {
    EXPECT_EQ(effects[i].kind, c.expected[i].first) << i;
    EXPECT_EQ(effects[i].payload, c.expected[i].second) << i;
  }
}

// The tokens as the vocabulary spells them; the cases combine them the way a server could.
const std::string kHint(serverToken(K::AccountHint));
const std::string kLogin(serverToken(K::LoginAccepted));
const std::string kCatalogue(serverToken(K::CatalogueData));
const std::string kDetail(serverToken(K::DetailText));
const std::string kCover(serverToken(K::CoverAddress));

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenChain,
    ::testing::Values(
        ChainCase{"hint", kHint + "hello", {{K::AccountHint, "hello"}}},
        // A later token at the start of the payload is handled again under that token.
        ChainCase{"hint_then_login",
                  kHint + kLogin + "ok",
                  {{K::AccountHint, kLogin + "ok"}, {K::LoginAccepted, "ok"}}},
        // An earlier token is never tested again.
        ChainCase{"login_then_hint_text", kLogin + kHint + "x", {{K::LoginAccepted, kHint + "x"}}},
        ChainCase{"empty_catalogue", kCatalogue, {{K::CatalogueData, ""}}},
        ChainCase{"inner_occurrences_removed", kDetail + "A" + kDetail + "B", {{K::DetailText, "AB"}}},
        ChainCase{"catalogue_name_loses_token",
                  kCatalogue + "a" + kCatalogue + "b#2020",
                  {{K::CatalogueData, "ab#2020"}}},
        ChainCase{"byte_before_token", "x" + kHint + "a", {}},
        ChainCase{"other_letter_case", toUpper(kHint) + "a", {}},
        ChainCase{"six_bytes_of_cover_token", kCover.substr(0, 6), {}}, ChainCase{"unknown", "hello", {}},
        ChainCase{"empty", "", {}},
        // The detail text is trimmed, and the next token is tested on the trimmed text.
        ChainCase{"detail_trimmed", kDetail + "\r\nabc\r\n", {{K::DetailText, "abc"}}},
        ChainCase{"detail_then_cover",
                  kDetail + kCover + "http://x/c.png",
                  {{K::DetailText, kCover + "http://x/c.png"}, {K::CoverAddress, "http://x/c.png"}}},
        ChainCase{"trim_exposes_cover",
                  kDetail + "\r\n" + kCover + "u",
                  {{K::DetailText, kCover + "u"}, {K::CoverAddress, "u"}}},
        // A token is never found starting at the second byte of a double-byte character.
        ChainCase{"token_inside_double_byte",
                  kCatalogue + "\xB0" + kCatalogue + "x",
                  {{K::CatalogueData, "\xB0" + kCatalogue + "x"}}},
        ChainCase{"lead_byte_at_end", kCatalogue + "ab\xB0", {{K::CatalogueData, "ab\xB0"}}},
        ChainCase{"zero_byte_ends_text", kHint + std::string("ab\0cd", 5), {{K::AccountHint, "ab"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TokenRemoval, StepsOverWholeCharacters) {
  EXPECT_EQ(removeToken("a" + kHint + "b" + kHint, kHint), "ab");
  EXPECT_EQ(removeToken(kHint.substr(0, 4), kHint), kHint.substr(0, 4));
  EXPECT_EQ(removeToken("\xB0" + kHint, kHint), "\xB0" + kHint);
  EXPECT_EQ(removeToken("\xB0\xB0" + kHint + "\xB0", kHint), "\xB0\xB0\xB0");
  // A token that a removal leaves behind is not removed again.
  EXPECT_EQ(removeToken(kHint.substr(0, 3) + kHint + kHint.substr(3), kHint), kHint);
}

// The removal finds candidates by search and decides character starts by looking back;
// it must agree with reading the text one whole character at a time.
TEST(TokenRemoval, AgreesWithACharacterByCharacterReading) {
  auto reference = [](std::string_view text, std::string_view token) {
    Text out;
    size_t i = 0;
    while (i < text.size()) {
      if (text.substr(i, token.size()) == token) {
        i += token.size();
        continue;
      }
      const size_t step = static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1;
      out.append(text.substr(i, step));
      i += step;
    }
    return out;
  };
  std::mt19937 random(7);
  const char alphabet[] = {'$', 'o', 'v', '_', 'm', 'l', '\xB0', '\xA1', 'x'};
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 24, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    if (random() % 2) text.insert(random() % (text.size() + 1), kCatalogue);
    ASSERT_EQ(removeToken(text, kCatalogue), reference(text, kCatalogue)) << text;
  }
}

TEST(AdListParsing, KeepsWellFormedLinesOfTheFirstFive) {
  const auto entries = parseAdList(
      "http://p/1.png|http://c/1\r\n"
      "one-field\r\n"
      "a|b|c\r\n"
      "\r\n\r\n"
      "http://p/4.png|http://c/4\r\n"
      "|http://p/5.png||http://c/5|\r\n"
      "http://p/6.png|http://c/6\r\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].slot, 1);
  EXPECT_EQ(entries[0].pictureUrl, "http://p/1.png");
  EXPECT_EQ(entries[0].clickUrl, "http://c/1");
  EXPECT_EQ(entries[1].slot, 4);
  EXPECT_EQ(entries[2].slot, 5);
  EXPECT_EQ(entries[2].clickUrl, "http://c/5");
}

TEST(AdListParsing, ShortPayloadsFillWhatTheyHave) {
  EXPECT_TRUE(parseAdList("").empty());
  const auto entries = parseAdList("a|b");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].slot, 1);
}

TEST(TokenChainDecoding, ATagCharacterInsideATokenLeavesItUnrecognised) {
  // "$ov_" U+E0001 "ml$x": were the tag character dropped, this would read as a catalogue.
  const Text received = fromUtf8("$ov_\xF3\xA0\x80\x81ml$x");
  EXPECT_EQ(received, "$ov_?ml$x");
  EXPECT_TRUE(tokenChain(received).empty());
}

}  // namespace
}  // namespace velnox
