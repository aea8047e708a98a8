// The arithmetic of the update check: a version's number, whether the published one is newer
// than our own, and the update panel's text.
#include "core/update_check.h"

#include <gtest/gtest.h>

#include "util/gbk_literal.h"

namespace velnox {
namespace {

TEST(UpdateCheck, VersionNumbers) {
  const struct {
    const char* version;
    double number;
  } cases[] = {
      {"1.0.3", 103}, {"1.0.4", 104}, {"1.1", 11},  {"1.0.10", 1010}, {"2", 2},
      {"v2.0", 0},    {"", 0},        {"1..0", 10}, {"10.0.0", 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(versionNumber(c.version), c.number) << c.version;
}

// Each published document against our own version "1.0.3": whether the panel shows, and what
// it says (CR LF after each line) and which address it offers (the last item).
TEST(UpdateCheck, PanelTextForEachDocument) {
  const struct {
    const char* what;
    TextList items;  // GBK
    bool newer;
    const char* text;  // UTF-8
  } cases[] = {
      {"newer patch version",
       {"1.0.4", "fix A", "fix B", "https://dl.example/v104.exe"},
       true,
       "版本号：1.0.4\r\nfix A\r\nfix B\r\n"},
      {"version and address only", {"1.0.4", "https://dl.example/v104.exe"}, true, "版本号：1.0.4\r\n"},
      {"a single item is the version and the address", {"1.0.4"}, true, "版本号："},
      {"1.0.10 is 1010, above 103",
       {"1.0.10", gbk("修复若干问题"), "https://dl.example/x"},
       true,
       "版本号：1.0.10\r\n修复若干问题\r\n"},
      {"the same version", {"1.0.3", "https://dl.example/x"}, false, "版本号：1.0.3\r\n"},
      {"1.1 is 11, below 103", {"1.1", "https://dl.example/x"}, false, "版本号：1.1\r\n"},
      {"2 is below 103", {"2", "https://dl.example/x"}, false, "版本号：2\r\n"},
      {"a version that is no number counts as 0",
       {"v2.0", "https://dl.example/x"},
       false,
       "版本号：v2.0\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isNewerVersion(c.items.front(), "1.0.3"), c.newer);
    EXPECT_EQ(updateNoticeText(c.items), gbk(c.text));
  }
}

}  // namespace
}  // namespace velnox
