// Finding catalogue items by name: folding, and the folded index of a catalogue.
#include <gtest/gtest.h>

#include "core/catalogue_find.h"
#include "util/gbk_literal.h"

namespace velnox {
namespace {

// A catalogue whose names mix what real ones mix: cases, full-width forms, Chinese, and
// double-byte characters whose bytes, read at the wrong offset, spell something else.
const std::vector<Text> kNames = {
    gbk("Python 入门"),          // 0
    gbk("ＰＹＴＨＯＮ３ 高级"),  // 1: full-width letters and digit, upper case
    gbk("高等数学"),             // 2: B8DF B5C8 B5C8... the pair DF B5 straddles two characters
    "\x81\x61\x81\x41",          // 3: two characters whose trail bytes are "a" and "A"
    gbk("C++　编程"),            // 4: a full-width space
    gbk("数据结构 (python3)"),   // 5
};

struct Case {
  const char* what;
  Text needle;  // GBK
  std::vector<uint32_t> rows;
};

class FindTable : public ::testing::TestWithParam<Case> {};

TEST_P(FindTable, RowsContainingTheNeedle) {
  const Case& c = GetParam();
  const CatalogueFindIndex index(kNames.size(), [](size_t row) { return kNames[row]; });
  const FoldedText needle = foldForFind(c.needle);
  EXPECT_EQ(index.rowsContaining(needle), c.rows) << c.what;
  // Narrowing an earlier result (every row, or the rows of a shorter needle) finds the same.
  const std::vector<uint32_t> all = index.rowsContaining(u"");
  EXPECT_EQ(index.rowsContaining(needle, all), c.rows) << c.what;
  if (needle.size() > 1) {
    const auto shorter = index.rowsContaining(std::u16string_view(needle).substr(0, 1));
    EXPECT_EQ(index.rowsContaining(needle, shorter), c.rows) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Needles, FindTable,
    ::testing::Values(
        Case{"lower-case Latin", "python", {0, 1, 5}}, Case{"upper-case Latin", "PYTHON", {0, 1, 5}},
        Case{"mixed case inside a word", "tHoN", {0, 1, 5}},
        Case{"full-width letters find half-width", gbk("ｐｙｔｈ"), {0, 1, 5}},
        Case{"half-width digit finds a full-width one", "n3", {1, 5}},
        Case{"full-width digit finds a half-width one", gbk("３"), {1, 5}}, Case{"Chinese", gbk("数学"), {2}},
        Case{"Chinese in several names", gbk("高"), {1, 2}},
        Case{"a character made of two halves of others", "\xDF\xB5", {}},
        Case{"a trail byte is not a letter", "a", {}}, Case{"a full-width space is a space", "+ ", {4}},
        Case{"a space finds a full-width one", gbk("+　编"), {4}}, Case{"no name holds it", "rust", {}},
        Case{"a cut character at the end matches no whole one", "\xB8", {}},
        Case{"empty: every row", "", {0, 1, 2, 3, 4, 5}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(CatalogueFindIndex, NamesArePrefixesForTypeAhead) {
  const CatalogueFindIndex index(kNames.size(), [](size_t row) { return kNames[row]; });
  EXPECT_TRUE(index.beginsWith(0, foldForFind("PY")));
  EXPECT_TRUE(index.beginsWith(1, foldForFind("py")));
  EXPECT_FALSE(index.beginsWith(5, foldForFind("py")));
  EXPECT_TRUE(index.beginsWith(2, foldForFind(gbk("高等"))));
  EXPECT_FALSE(index.beginsWith(kNames.size(), foldForFind("")));  // outside the rows
}

TEST(CatalogueFindIndex, EachNameIsReadOnce) {
  std::vector<int> reads(kNames.size());
  const CatalogueFindIndex index(kNames.size(), [&](size_t row) {
    ++reads[row];
    return kNames[row];
  });
  EXPECT_EQ(reads, std::vector<int>(kNames.size(), 1));
  EXPECT_EQ(index.size(), kNames.size());
  EXPECT_TRUE(CatalogueFindIndex().rowsContaining(u"a").empty());
}

}  // namespace
}  // namespace velnox
