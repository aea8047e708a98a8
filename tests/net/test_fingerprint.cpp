#include "net/fingerprint.h"
#include "net/vocabulary.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

using namespace velnox;

namespace {

TEST(Fingerprint, HexPad8) {
  EXPECT_EQ(hexPad8(0x306C3), "000306C3");
  EXPECT_EQ(hexPad8(0xFFFFFFFFu), "FFFFFFFF");
  EXPECT_EQ(hexPad8(0), "00000000");
  EXPECT_EQ(cpuSignatureText(0x178BFBFF, 0x000306C3), "178BFBFF000306C3");  // EDX first
}

// Expected values are the MD5 digests of the joined texts, computed outside the program
// (hashlib), lower-case hex digits 9 to 20.
TEST(Fingerprint, KnownMachines) {
  const struct {
    int32_t diskKiB;
    const char* cpu;
    const char* id;
  } cases[] = {
      // A 465.66 GiB drive: MD5("488281250178BFBFF000306C3") = 065f385a bcc4c75477cc ...
      {488281250, "178BFBFF000306C3", "bcc4c75477cc"},
      // An unreadable drive counts as -1: MD5("-1178BFBFF000306C3") = f1c225ee 42be94bf04c8 ...
      {-1, "178BFBFF000306C3", "42be94bf04c8"},
      // A drive of 2 TiB or more counts as its signed low 32 bits:
      // MD5("-214748364800000000") = 7d3eda0d 183fe9fb9131 ...
      {INT32_MIN, "00000000", "183fe9fb9131"},
  };
  for (const auto& c : cases) EXPECT_EQ(machineFingerprint(c.diskKiB, c.cpu), c.id) << c.diskKiB;
}

TEST(Fingerprint, ThisMachine) {
  const Text cpu = cpuSignatureText();
  ASSERT_EQ(cpu.size(), 16u);
  EXPECT_EQ(cpu.find_first_not_of("0123456789ABCDEF"), Text::npos);

  struct statvfs st {};
  ASSERT_EQ(statvfs("/", &st), 0);
  const auto kib = static_cast<unsigned long long>(st.f_blocks) * st.f_frsize / 1024;
  EXPECT_EQ(diskTotalKiB(), static_cast<int32_t>(static_cast<uint32_t>(kib)));

  const Text id = machineFingerprint();
  ASSERT_EQ(id.size(), 12u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), Text::npos);
  EXPECT_EQ(machineFingerprint(), id);  // same machine, same identifier
  EXPECT_EQ(id, machineFingerprint(diskTotalKiB(), cpu));
  EXPECT_EQ(helloMessage(), helloRequest(id));
  // A text prepared ahead on a worker is the same text; the call after it computes afresh.
  prepareHelloMessage();
  prepareHelloMessage();
  EXPECT_EQ(helloMessage(), helloRequest(id));
  EXPECT_EQ(helloMessage(), helloRequest(id));
}

}  // namespace
