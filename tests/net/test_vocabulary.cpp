// The words of the server link, pinned to their bytes on the wire. This is the one test that
// spells them out: everything else builds and recognises messages through the vocabulary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/vocabulary.h"
#include "util/encoding.h"

namespace velnox {
namespace {

TEST(Vocabulary, ServerTokensInDispatchOrder) {
  const std::vector<std::pair<EffectKind, std::string>> expected = {
      {EffectKind::AccountHint, "$yhts$"},    {EffectKind::LoginAccepted, "$yhdr$"},
      {EffectKind::AdSwitches, "$ov_pz$"},    {EffectKind::AdList, "$ov_gg$"},
      {EffectKind::CatalogueData, "$ov_ml$"}, {EffectKind::DetailText, "$ov_dz$"},
      {EffectKind::CoverAddress, "$ov_tp$"},
  };
  ASSERT_EQ(std::size(kServerTokens), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(kServerTokens[i].kind, expected[i].first) << i;
    EXPECT_EQ(kServerTokens[i].token, expected[i].second) << i;
    EXPECT_EQ(serverMessage(expected[i].first, "x|y"), expected[i].second + "x|y");
  }
}

TEST(Vocabulary, ClientMessagesByteForByte) {
  // "罸" is C1 55 in GBK; the account fields go as typed, nothing escaped.
  const struct {
    Text built;
    std::string bytes;
    ClientKind kind;
    std::string payload;
  } cases[] = {
      {helloRequest("0123456789ab"), "%yhid%Orvale0123456789ab", ClientKind::Hello, "Orvale0123456789ab"},
      {loginRequest("demo", "p|w"), "%yhdr%demo\xC1\x55p|w", ClientKind::LoginRequest, "demo\xC1\x55p|w"},
      {signupRequest("a", "", "VX"), "%yhjr%a\xC1\x55\xC1\x55VX", ClientKind::SignupRequest,
       "a\xC1\x55\xC1\x55VX"},
      {catalogueRequest(), "%ov_xml%", ClientKind::CatalogueRequest, ""},
      {detailRequest("\xB1\xEA\xCC\xE2 1"), "%ov_mc%\xB1\xEA\xCC\xE2 1", ClientKind::DetailRequest,
       "\xB1\xEA\xCC\xE2 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.built, c.bytes);
    const auto recognised = recogniseClientMessage(c.built);
    ASSERT_TRUE(recognised.has_value());
    EXPECT_EQ(recognised->kind, c.kind);
    EXPECT_EQ(recognised->payload, c.payload);
  }
  // On the wire the separator is the three UTF-8 bytes of the same character; nothing is
  // escaped or appended, not even a separator typed inside a field.
  EXPECT_EQ(toUtf8(loginRequest("user", "")), "%yhdr%user\xE7\xBD\xB8");
  EXPECT_EQ(toUtf8(signupRequest("", "", "")), "%yhjr%\xE7\xBD\xB8\xE7\xBD\xB8");
  EXPECT_EQ(toUtf8(loginRequest("a\xC1\x55", "p")), "%yhdr%a\xE7\xBD\xB8\xE7\xBD\xB8p");
  EXPECT_EQ(toUtf8(kAccountSeparator), kAccountSeparatorUtf8);
}

TEST(Vocabulary, UnknownOrDisplacedTokensAreNotRecognised) {
  for (const std::string message : {"", "%yhdr", "%YHDR%a", " %yhdr%a", "$yhdr$a", "%ov_xm%"}) {
    EXPECT_FALSE(recogniseClientMessage(message).has_value()) << message;
  }
}

TEST(Vocabulary, AccountFieldsSplitAtTheSeparatorOnly) {
  const std::string sep(kAccountSeparatorUtf8);
  using Fields = std::vector<std::string_view>;
  EXPECT_EQ(accountFields("demo" + sep + "pw", 2), (Fields{"demo", "pw"}));
  // The last field takes the rest, separators included.
  EXPECT_EQ(accountFields("a" + sep + "b" + sep + "c", 2), (Fields{"a", "b" + sep + "c"}));
  EXPECT_EQ(accountFields("only", 3), (Fields{"only"}));
  EXPECT_EQ(accountFields(sep + sep, 3), (Fields{"", "", ""}));
}

}  // namespace
}  // namespace velnox
