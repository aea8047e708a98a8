#include "util/log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace velnox {
namespace {

struct Written {
  log::Category category;
  std::string line;
};

std::mutex g_mutex;
std::vector<Written> g_written;

void capture(log::Category category, std::string_view line) {
  std::lock_guard lock(g_mutex);
  g_written.push_back({category, std::string(line)});
}

class LogSeam : public ::testing::Test {
 protected:
  void SetUp() override { g_written.clear(); }
  void TearDown() override { log::setSink(nullptr); }
};

// What a line costs when nobody listens: its parts are not even evaluated.
TEST_F(LogSeam, AnOffCategoryNeitherEvaluatesNorWrites) {
  int evaluated = 0;
  auto part = [&] { return ++evaluated; };

  // No sink: turning a category on is refused.
  log::setEnabled(log::Category::Net, true);
  EXPECT_FALSE(log::enabled(log::Category::Net));
  VELNOX_LOG(Net, "x " << part());

  // A sink, but the category off.
  log::setSink(&capture);
  log::setEnabled(log::Category::Http, true);
  VELNOX_LOG(Net, "x " << part());
  VELNOX_LOG(Ui, "x " << part());

  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(g_written.empty());

  // Taking the sink away turns every category off again.
  log::setSink(nullptr);
  EXPECT_FALSE(log::enabled(log::Category::Http));
}

TEST_F(LogSeam, AnOnCategoryWritesOneLineInItsCategory) {
  log::setSink(&capture);
  log::setEnabled(log::Category::Http, true);
  VELNOX_LOG(Http, "fetch " << std::string("http://a/b") << ": status " << 200 << ", " << 12u << " bytes");
  ASSERT_EQ(g_written.size(), 1u);
  EXPECT_EQ(g_written[0].category, log::Category::Http);
  EXPECT_EQ(g_written[0].line, "fetch http://a/b: status 200, 12 bytes");
}

// Addresses and tokens come from the network: a line must stay one line, and bounded.
TEST_F(LogSeam, ControlBytesAreEscapedAndLongLinesCut) {
  log::setSink(&capture);
  log::setEnabled(log::Category::Ui, true);
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\r\nvelnox.net: forged", "a\\x0d\\x0avelnox.net: forged"},
      {std::string("nul\0tab\tdel\x7f", 12), "nul\\x00tab\\x09del\\x7f"},
      {"\xC4\xE3\xBA\xC3", "\xC4\xE3\xBA\xC3"},  // GBK bytes pass as they are
      {std::string(5000, 'a'), std::string(log::kMaxLineBytes, 'a') + "..."},
  };
  for (const auto& c : cases) {
    g_written.clear();
    VELNOX_LOG(Ui, c.in);
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0].line, c.out);
  }
}

}  // namespace
}  // namespace velnox
