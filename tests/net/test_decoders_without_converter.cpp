// Both decoders of received UTF-8 when the CP936 converter cannot be opened (a system
// without the charset, a process out of file descriptors): they give the same text, and
// nothing of the failure is kept once the converter can be opened again. The failure is
// forced by standing in for iconv_open in this program; every other call goes to the C
// library's own.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "net/utf8_to_gbk.h"
#include "util/encoding.h"

namespace {
std::atomic<bool> g_refuseCp936{false};
}  // namespace

extern "C" iconv_t iconv_open(const char* to, const char* from) {
  using Open = iconv_t (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "iconv_open"));
  if (g_refuseCp936 && (std::strcmp(to, "CP936") == 0 || std::strcmp(from, "CP936") == 0)) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  return real(to, from);
}

namespace velnox {
namespace {

using namespace std::string_literals;

TEST(DecodersWithoutConverter, AgreeAndKeepNothingOfTheFailure) {
  // Characters no other test of this program decodes first, so the fast decoder has
  // remembered nothing about them.
  const struct {
    std::string utf8;
    Text without;  // with no converter: ASCII kept, one "?" a character or bad byte
    Text with;     // once the converter opens
  } cases[] = {
      {"ab", "ab", "ab"},
      {"\xE7\xBD\xB8", "?", "\xC1\x55"},  // U+7F78
      {"x\xE2\x82\xAC"
       "y",
       "x?y", "x\x80y"},                              // the euro sign, one byte in CP936
      {"\xE4\xB8\x80\xFF\xC3", "???", "\xD2\xBB??"},  // U+4E00, then two bad bytes
      {"\xF0\x9F\x98\x80"
       "z\0w"s,
       "?z", "?z"},  // beyond the BMP; a zero ends the text
  };
  // A fresh thread: the converters are opened per thread.
  std::thread([&] {
    g_refuseCp936 = true;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.utf8);
      EXPECT_EQ(fromUtf8(c.utf8), c.without);
      EXPECT_EQ(utf8ToGbk(c.utf8), c.without);
    }
    g_refuseCp936 = false;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.utf8);
      EXPECT_EQ(fromUtf8(c.utf8), c.with);
      EXPECT_EQ(utf8ToGbk(c.utf8), c.with);
    }
  }).join();
}

}  // namespace
}  // namespace velnox
