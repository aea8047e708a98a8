// A received message taken the fast way (the token chain on the UTF-8 bytes, the catalogue
// kept in UTF-8 and decoded one cell at a time) against the plain way (the whole message
// decoded, the token chain on the GBK text, the catalogue read from the decoded payload):
// over many random messages, the effects, payloads, rows, cells and the bytes a double-click
// sends back must be the same.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/catalogue_logic.h"
#include "net/protocol.h"
#include "net/received_chain.h"
#include "net/utf8_to_gbk.h"
#include "util/encoding.h"
#include "util/gbk_literal.h"

namespace velnox {
namespace {

const LocalDateTime kNow{2026, 12, 11, 12, 0, 0};

// Random messages built from the pieces where the two ways could part: tokens next to
// multi-byte characters and to bytes that begin no character, characters code page 936
// lacks, the euro sign, zero bytes, separators, empty and very long lines.
class MessageMaker {
 public:
  MessageMaker(unsigned seed, bool withTagCharacters) : m_random(seed) {
    if (withTagCharacters) m_pieces.insert(m_pieces.end(), {"\xF3\xA0\x80\x81", "\xF3\xA0\x81\xBF"});
  }

  std::string message() {
    std::string m;
    if (chance(20)) m += any(m_pieces);  // something before the first token
    for (int n = pick(4); n > 0; --n) m += any(kTokens);
    if (chance(2)) {
      if (!chance(4)) m += "$ov_ml$";
      for (int n = pick(12); n > 0; --n) m += catalogueLine();
    } else {
      for (int n = pick(40); n > 0; --n) m += chance(4) ? any(kTokens) : any(m_pieces);
    }
    return m;
  }

 private:
  static constexpr const char* kTokens[] = {"$yhts$",  "$yhdr$",  "$ov_pz$", "$ov_gg$",
                                            "$ov_ml$", "$ov_dz$", "$ov_tp$"};

  std::string catalogueLine() {
    std::string line;
    for (int n = pick(4); n > 0; --n) line += any(m_pieces);
    if (chance(300)) line.append(200000, "x\xE4\xB8\xAD"[pick(3)]);  // a very long name
    if (!chance(8)) line += "#" + time();
    if (chance(6)) line += "#" + any(m_pieces);
    if (chance(10)) line += any(kTokens);
    return line + (chance(8) ? "\r\n\r\n" : "\r\n");
  }

  std::string time() {
    char t[96];
    const int year = 2020 + pick(7), month = 1 + pick(12), day = 1 + pick(28), hour = pick(24);
    switch (pick(4)) {
      case 0:
        std::snprintf(t, sizeof t, "%d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, pick(60), pick(60));
        break;
      case 1:
        std::snprintf(t, sizeof t, "%d年%d月%d日%d时%d分%d秒", year, month, day, hour, pick(60), pick(60));
        break;
      case 2:
        // Full-width digits and separators read as ASCII ones.
        std::snprintf(t, sizeof t, "２０２６－１２－%s", day % 2 ? "１１　１１：００" : "１０");
        break;
      default:
        std::snprintf(t, sizeof t, "2026-12-11 %02d:%02d", pick(13), pick(60));
        break;
    }
    std::string s = t;
    if (chance(6)) s.insert(pick(static_cast<int>(s.size()) + 1), any(m_pieces));
    return s;
  }

  bool chance(int oneIn) { return m_random() % static_cast<unsigned>(oneIn) == 0; }
  int pick(int n) { return static_cast<int>(m_random() % static_cast<unsigned>(n)); }
  template <class List>
  std::string any(const List& list) {
    return std::string(list[m_random() % std::size(list)]);
  }

  std::mt19937 m_random;
  std::vector<std::string> m_pieces = {
      // ASCII, separators, near-tokens
      "abc", "http://x/1.png", "2026-12-11 11:00", "#", "|", "\r\n", "\r", "\n", "$", " ", "ov_", "$ov_",
      "ml$", "$ov_tp", "$YHTS$",
      // characters code page 936 has, the field separator of the account messages among them
      "资源", "\xE7\xBD\xB8", "年", "中文", "２", "　",
      // characters it lacks: Hangul, an emoji, a CJK character beyond the BMP, a private-use one
      "가", "\xF0\x9F\x98\x80", "\xF0\xA0\x80\x80", "\xEE\x80\x80",
      // the euro sign, one byte of 0x80 in code page 936
      "€",
      // bytes that begin no well-formed sequence: lone continuation bytes, cut-off sequences,
      // overlong forms, a surrogate, beyond U+10FFFF, bytes never used
      "\x80", "\xB8", "\xBF", "\xE7\xBD", "\xE7", "\xC2", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80",
      "\xF0\x80\x80\x80", "\xF4\x90\x80\x80", "\xF5", "\xFE", "\xFF",
      // a zero byte ends the text
      std::string(1, '\0')};
};

struct RoadTally {
  int utf8Catalogues = 0;
  int decodedCatalogues = 0;
  int rows = 0;
  int effects = 0;
};

CatalogueTable tableOf(const Effect& e) {
  return e.utf8Message ? CatalogueTable::fromUtf8(e.utf8Message, e.utf8Payload, kNow)
                       : CatalogueTable(e.payload, kNow);
}

void compareEffects(const std::vector<Effect>& fast, const std::vector<Effect>& plain, RoadTally& tally) {
  ASSERT_EQ(fast.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    SCOPED_TRACE("effect " + std::to_string(i));
    ++tally.effects;
    ASSERT_EQ(fast[i].kind, plain[i].kind);
    ASSERT_EQ(fast[i].utf8Message ? removeToken(fromUtf8(fast[i].utf8Payload), "$ov_ml$") : fast[i].payload,
              plain[i].payload);
    ASSERT_EQ(fast[i].adEntries.size(), plain[i].adEntries.size());
    for (size_t a = 0; a < plain[i].adEntries.size(); ++a) {
      EXPECT_EQ(fast[i].adEntries[a].slot, plain[i].adEntries[a].slot);
      EXPECT_EQ(fast[i].adEntries[a].pictureUrl, plain[i].adEntries[a].pictureUrl);
      EXPECT_EQ(fast[i].adEntries[a].clickUrl, plain[i].adEntries[a].clickUrl);
    }
    if (plain[i].kind != EffectKind::CatalogueData) continue;
    ++(fast[i].utf8Message ? tally.utf8Catalogues : tally.decodedCatalogues);
    const CatalogueTable expected(plain[i].payload, kNow);
    const CatalogueTable table = tableOf(fast[i]);
    ASSERT_EQ(table.size(), expected.size());
    for (size_t r = 0; r < expected.size(); ++r) {
      ++tally.rows;
      ASSERT_EQ(table.row(r), expected.row(r)) << "row " << r;
      // What a double-click on the row puts on the wire.
      ASSERT_EQ(toUtf8(detailRequest(table.cell(r, 1))), toUtf8(detailRequest(expected.cell(r, 1))));
    }
  }
}

// Both ways the bytes can come: lent, as in a test, or handed over, as the connection does.
void compareMessage(const std::string& message, RoadTally& tally) {
  const std::vector<Effect> plain = tokenChain(fromUtf8(message));
  compareEffects(tokenChainOnUtf8(std::string_view(message)), plain, tally);
  if (::testing::Test::HasFatalFailure()) return;
  RoadTally handedOver;
  compareEffects(tokenChainOnUtf8(Bytes(message)), plain, handedOver);
}

TEST(CatalogueRoad, ReceivedBytesGiveTheSameEffectsRowsAndRequestsAsTheDecodedText) {
  // fromUtf8 turns the tag characters U+E0000 to U+E007F into "?" as the fast decoder does
  // once it no longer lets iconv drop them; until then they would only show that old fault.
  const bool tagsReplaced = fromUtf8("\xF3\xA0\x80\x81") == "?";
  MessageMaker maker(20261211, tagsReplaced);
  RoadTally tally;
  for (int n = 0; n < 4000; ++n) {
    const std::string message = maker.message();
    SCOPED_TRACE(::testing::Message() << "message " << n << " of " << message.size() << " bytes");
    compareMessage(message, tally);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Both ways of reading a catalogue were taken, and rows were compared.
  EXPECT_GT(tally.utf8Catalogues, 500);
  EXPECT_GT(tally.decodedCatalogues, 100);
  EXPECT_GT(tally.rows, 3000);
}

// A long catalogue, rows far apart in the table's storage among them, with now and then a
// line of "#" only (no row, but a number) and an empty line (neither).
TEST(CatalogueRoad, LongCatalogueGivesTheSameRows) {
  std::string message = "$ov_ml$";
  for (int i = 0; i < 50000; ++i) {
    if (i % 7919 == 3) message += "##\r\n\r\n";
    message += "资源 " + std::to_string(i) + "#2026-12-" + std::to_string(1 + i % 11) + " 11:00\r\n";
  }
  RoadTally tally;
  compareMessage(message, tally);
  EXPECT_EQ(tally.rows, 50000);
  const CatalogueTable table = CatalogueTable::fromUtf8(message.substr(7), kNow);
  EXPECT_EQ(table.row(49999), (CatalogueRow{"50007", gbk("资源 49999"), gbk("6天前")}));
}

// Small messages where the bytes and the decoded text part ways, each with the result the
// decoded text gives.
struct RoadCase {
  const char* name;
  std::string message;
  std::vector<CatalogueRow> rows;
};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

class CatalogueRoadCases : public ::testing::TestWithParam<RoadCase> {};

TEST_P(CatalogueRoadCases, MatchTheDecodedText) {
  const RoadCase& c = GetParam();
  RoadTally tally;
  compareMessage(c.message, tally);
  const std::vector<Effect> effects = tokenChainOnUtf8(Bytes(c.message));
  ASSERT_EQ(effects.size(), 1u);
  const CatalogueTable table = tableOf(effects[0]);
  std::vector<CatalogueRow> rows;
  for (size_t r = 0; r < table.size(); ++r) rows.push_back(table.row(r));
  EXPECT_EQ(rows, c.rows);
  // The table reads a UTF-8 payload the same way on its own, euro signs and all.
  const CatalogueTable direct = CatalogueTable::fromUtf8(c.message.substr(7), kNow);
  std::vector<CatalogueRow> directRows;
  for (size_t r = 0; r < direct.size(); ++r) directRows.push_back(direct.row(r));
  EXPECT_EQ(directRows, c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueRoadCases,
    ::testing::Values(
        // The euro sign is one GBK byte of 0x80, which takes the "#" after it as its second half.
        RoadCase{"euro_swallows_separator",
                 "$ov_ml$a€#2026-12-11 11:00\r\nb#2026-12-11 11:00",
                 {{"1", "a\x80#2026-12-11 11:00", gbk("1926年前")}, {"2", "b", gbk("1小时前")}}},
        // Removing the inner token joins E7 BD and B8 into "罸" in the bytes; the decoded text
        // had replaced the cut-off sequence and the lone byte before they met.
        RoadCase{"inner_token_between_halves",
                 "$ov_ml$x\xE7\xBD$ov_ml$\xB8#2026-12-11 11:00",
                 {{"1", "x???", gbk("1小时前")}}},
        RoadCase{"lacking_and_invalid_in_name",
                 "$ov_ml$가\xF0\x9F\x98\x80\xC0\x80名#2026年12月11日11时",
                 {{"1", "??" + std::string("??") + gbk("名"), gbk("1小时前")}}},
        RoadCase{
            "full_width_time", "$ov_ml$n#２０２６－１２－１１　１１：００", {{"1", "n", gbk("1小时前")}}},
        RoadCase{"zero_byte_ends_payload",
                 std::string("$ov_ml$n#2026-12-11 11:00\r\nm\0#x", 31),
                 {{"1", "n", gbk("1小时前")}, {"2", "m", gbk("1926年前")}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velnox
