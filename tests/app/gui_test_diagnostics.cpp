// The diagnostic categories in the running application: off by default, they write nothing;
// turned on with logging rules, they tell the road of a connection on standard error, and
// never what the user typed into the account window.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>
#include <QLoggingCategory>

#include <cstdio>
#include <sstream>

#include "net/frame_codec.h"
#include "net/vocabulary.h"
#include "tests/support/app_harness.h"
#include "util/gbk_literal.h"
#include "util/picture.h"
#include "widgets/window_ops.h"

namespace velnox::test {
namespace {

using namespace std::chrono_literals;

// Standard error goes into memory for the life of the object.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    m_memory = ::memfd_create("stderr", 0);
    ::dup2(m_memory, STDERR_FILENO);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    ::close(m_memory);
  }
  std::string text() const {
    std::fflush(stderr);
    std::string out;
    char buffer[4096];
    off_t at = 0;
    for (ssize_t n; (n = ::pread(m_memory, buffer, sizeof buffer, at)) > 0; at += n) out.append(buffer, n);
    return out;
  }

 private:
  int m_saved = -1;
  int m_memory = -1;
};

std::string pngChunk(std::string_view type, std::string_view data) {
  std::string chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((data.size() >> shift) & 0xFF);
  const std::string body = std::string(type) + std::string(data);
  chunk += body;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((crc >> shift) & 0xFF);
  return chunk;
}

// A well-formed PNG head announcing 20000 x 20000 pixels: more than any picture box takes.
std::string hugePngHead() {
  std::string ihdr;
  for (const uint32_t side : {20000u, 20000u}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += static_cast<char>((side >> shift) & 0xFF);
  }
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", ihdr) + pngChunk("IDAT", "") + pngChunk("IEND", "");
}

constexpr const char* kAccount = "acct-7f3e";
constexpr const char* kPassword = "pw-hunter-92";

class Diagnostics : public ::testing::Test {
 protected:
  void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

  // Start-up with both documents, a catalogue, an ad picture over the limits, an envelope
  // over the limit, a log-in and its answer, a refused address, a loss and a failed
  // reconnect. Returns what reached standard error meanwhile.
  std::string runTheRoad() {
    // A picture refused in an earlier run of the road is remembered and would not be
    // decoded, nor refused aloud, again.
    forgetDecodedPictures();
    StderrCapture capture;
    AppHarness h;
    h.http().on("/huge.png", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(hugePngHead(), "image/png");
    });
    h.start();
    AppState& s = h.app().state();

    h.sendToClient(serverMessage(EffectKind::AdList, h.http().url("/huge.png") + "|http://ad/huge"));
    EXPECT_TRUE(h.waitUntil([&] { return s.bannerClickUrl == "http://ad/huge"; }));

    // Announces 17 MiB; the catalogue behind it must still arrive.
    const TestServer::ClientId client = h.client();
    h.server().sendRaw(client, encodeChunkHeader("0001", 17u << 20, 0, 16) + std::string(16, 'x'));
    h.sendToClient(serverMessage(EffectKind::CatalogueData, gbk("资源一|2024-01-01 10:00:00")));
    EXPECT_TRUE(h.waitUntil([&] { return h.main().catalogueList->rowCount() == 1; }));

    AccountWindow* account = h.app().windows().showAccountWindowModal();
    account->accountEdit->writeText(kAccount);
    account->passwordEdit->writeText(kPassword);
    QTest::mouseClick(account->accountLoginButton, Qt::LeftButton);
    EXPECT_TRUE(h.server().waitForMessages(2, 5s));
    h.sendToClient(serverMessage(EffectKind::LoginAccepted, kAccount));
    EXPECT_TRUE(h.waitUntil([&] { return h.main().loginButton->readCaption() == kAccount; }));

    EXPECT_FALSE(openAddress(h.services(), "file:///etc/passwd"));

    h.server().closeAll();
    EXPECT_TRUE(h.waitUntil([&] { return h.main().statusBar->panelText(0) == gbk("未连接"); }));
    h.app().onReconnectTimer();
    EXPECT_TRUE(h.waitUntil([&] { return !h.app().connection()->attemptInFlight(); }));
    h.app().connection()->waitForAttempt();
    return capture.text();
  }
};

TEST_F(Diagnostics, OffByDefaultNothingIsWritten) {
  const std::string written = runTheRoad();
  EXPECT_EQ(written.find("velnox."), std::string::npos) << written;
}

TEST_F(Diagnostics, OnTheyTellTheRoadWithoutWhatTheUserTyped) {
  QLoggingCategory::setFilterRules("velnox.*=true");
  const std::string written = runTheRoad();

  std::vector<std::string> lines;
  std::istringstream in(written);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto has = [&](std::string_view category, std::string_view a, std::string_view b = {}) {
    for (const std::string& line : lines) {
      if (line.starts_with(category) && line.find(a) != std::string::npos &&
          line.find(b) != std::string::npos)
        return true;
    }
    return false;
  };
  const struct {
    std::string_view category, a, b;
  } expected[] = {
      {"velnox.net: ", "connect to 127.0.0.1:", ": connected"},
      {"velnox.net: ", "send %yhid%", " bytes"},
      {"velnox.http: ", "/update: status 200", " ms, ok"},
      {"velnox.http: ", "/notice: status 200", " ms, ok"},
      {"velnox.net: ", "received $ov_gg$, ", " bytes"},
      {"velnox.http: ", "/huge.png: status 200", "ok"},
      {"velnox.ui: ", "refused a picture of 20000x20000", ""},
      {"velnox.net: ", "refused a message of 17825792 bytes", ""},
      {"velnox.net: ", "received $ov_ml$, ", " bytes"},
      {"velnox.net: ", "send %yhdr%, ", " bytes"},
      {"velnox.net: ", "received $yhdr$, ", " bytes"},
      {"velnox.ui: ", "refused to open \"file:///etc/passwd\"", "not an http or https address"},
      {"velnox.net: ", "connection lost", ""},
      {"velnox.net: ", "Connection refused", ""},
      {"velnox.net: ", ": failed", ""},
  };
  for (const auto& e : expected) EXPECT_TRUE(has(e.category, e.a, e.b)) << e.a << "\n" << written;
  EXPECT_EQ(written.find(kPassword), std::string::npos) << written;
  EXPECT_EQ(written.find(kAccount), std::string::npos) << written;
}

}  // namespace
}  // namespace velnox::test
