// Pictures that land late, in any order, end as the messages taken in order would leave the
// windows: the real connection manager and the real window behaviour (real widgets), with a
// download function the test lands, fails or holds picture by picture, against the same
// messages applied in order with every download done in its turn.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include <unistd.h>

#include "behaviour/ads.h"
#include "behaviour/catalogue.h"
#include "behaviour/detail.h"
#include "net/connection_manager.h"
#include "net/received_chain.h"
#include "net/stream_client.h"
#include "tests/support/app_harness.h"
#include "tests/support/in_order_downloads.h"
#include "tests/support/test_services.h"
#include "util/encoding.h"

namespace velnox::test {
namespace {

using namespace std::chrono_literals;

struct NoSender final : MessageSender {
  void send(const Text&) override {}
};

// The application's windows and the behaviour of each, without a connection. Detail
// windows wait no time for their answers: here the answers come when the test says.
class Windows {
 public:
  Windows() {
    state.noticeLines = {"n1", "n2", "n3"};
    QObject::connect(&windows, &WindowSet::detailLoaded, &detail,
                     [this](DetailWindow*) { detail.onDetailCreated(); });
    windows.loadMainWindow("");
  }
  virtual ~Windows() = default;
  virtual void receive(const Text& message) = 0;

  EffectTargets targets() { return {nullptr, &ads, &catalogue, &detail}; }
  MainWindow& main() { return *windows.mainWindow(); }
  DetailWindow* detailWindow() { return windows.liveDetailWindow(); }
  void select(int row) { main().catalogueList->selectRow(row); }
  void open(int row) {
    select(row);
    detail.openDetail();
  }
  void close() {
    if (DetailWindow* d = windows.detailWindow()) d->destroyWindow();
    QCoreApplication::sendPostedEvents();
  }
  void tick() { ads.rotateBanner(); }

  AppState state;
  NoSender sender;
  TestServices services;
  WindowSet windows;
  CatalogueBehaviour catalogue{windows, sender};
  DetailBehaviour detail{windows, sender, state, 0};
  AdBehaviour ads{windows, state, services};
};

// Every message applied in its turn, each download done then.
class InOrder final : public Windows {
 public:
  explicit InOrder(std::function<Bytes(const Text&)> outcome) : m_outcome(std::move(outcome)) {}
  void receive(const Text& message) override {
    std::vector<Effect> effects = tokenChainOnUtf8(std::string_view(toUtf8(message)));
    test::fetchDownloads(effects, m_outcome);
    runEffects(effects, targets());
  }

 private:
  std::function<Bytes(const Text&)> m_outcome;
};

// The download function under the test's control: each transfer waits until the test lands
// its address (with bytes, or empty for nothing fetched) or the transfer is abandoned.
class HeldDownloads {
 public:
  PictureFetch fetch() {
    return [this](const Text& url, const DownloadOptions& options) {
      std::unique_lock lock(m_mutex);
      const auto me = m_waiting.insert(url);
      while (!m_landed.contains(url) && !options.cancel->load()) m_wake.wait_for(lock, 1ms);
      m_waiting.erase(me);
      const auto it = m_landed.find(url);
      return it == m_landed.end() ? Bytes() : it->second;
    };
  }
  void land(const Text& url, Bytes bytes) {
    std::lock_guard lock(m_mutex);
    m_landed[url] = std::move(bytes);
    m_wake.notify_all();
  }
  // Transfers waiting for the test (or still noticing they were abandoned).
  std::size_t waiting() {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::ranges::count_if(m_waiting, [&](const Text& url) { return !m_landed.contains(url); }));
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::map<Text, Bytes> m_landed;
  std::multiset<Text> m_waiting;
};

struct NoView final : ConnectionView {
  void setStatusText(const Text&) override {}
  void setCaption(const Text&) override {}
  Text versionTag() override { return "1"; }
  void resetLoginButton() override {}
};

// The real road: messages through the connection manager, pictures through its download
// workers, every task of the window thread run when the road has settled.
class Road final : public Windows {
 public:
  void receive(const Text& message) override {
    m_manager.receive(toUtf8(message));
    settle();
  }
  void land(const Text& url, Bytes bytes) {
    m_downloads.land(url, std::move(bytes));
    settle();
  }
  ConnectionManager& manager() { return m_manager; }

 private:
  // Until every transfer set off waits for the test and every task posted has run.
  void settle() {
    const auto end = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      while (m_manager.downloadsWaitingOrRunning() != m_downloads.waiting()) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the download workers never settled";
        std::this_thread::yield();
      }
      std::deque<ConnectionManager::Task> tasks;
      {
        std::lock_guard lock(m_taskMutex);
        tasks.swap(m_tasks);
      }
      if (tasks.empty()) return;
      for (ConnectionManager::Task& t : tasks) t();
    }
  }

  HeldDownloads m_downloads;
  std::mutex m_taskMutex;
  std::deque<ConnectionManager::Task> m_tasks;
  NoView m_view;
  std::unique_ptr<StreamClient> m_client = StreamClient::create();
  ConnectionManager m_manager{*m_client,
                              Endpoints{},
                              m_view,
                              [this](ConnectionManager::Task t) {
                                std::lock_guard lock(m_taskMutex);
                                m_tasks.push_back(std::move(t));
                              },
                              targets(),
                              m_downloads.fetch()};
};

Text catalogue(std::initializer_list<const char*> names) {
  Text payload;
  for (const char* name : names) payload += Text(name) + "#2020-01-01 10:00:00\r\n";
  return serverMessage(EffectKind::CatalogueData, payload);
}

Text plainLines(int n) {
  Text text;
  for (int i = 0; i < n; ++i) text += "line" + std::to_string(i) + "\r\n";
  return text;
}

// What the test compares of a detail window.
struct DetailPage {
  int coverTop, coverHeight, noticeTop, bodyTop, bodyHeight, panelHeight, scrollMaximum;
  Text caption;
  bool placeholder;
  bool operator==(const DetailPage&) const = default;
};
std::ostream& operator<<(std::ostream& out, const DetailPage& p) {
  return out << "cover " << p.coverTop << "+" << p.coverHeight << (p.placeholder ? " (placeholder)" : "")
             << ", notice top " << p.noticeTop << ", body " << p.bodyTop << "+" << p.bodyHeight << ", panel "
             << p.panelHeight << ", maximum " << p.scrollMaximum << ", caption '" << p.caption << "'";
}
DetailPage pageOf(DetailWindow& d) {
  return {d.coverPicture->y(),
          d.coverPicture->height(),
          d.noticeEdit->y(),
          d.bodyEdit->y(),
          d.bodyEdit->height(),
          d.detailPanel->height(),
          d.detailScrollBar->readMaximum(),
          d.readCaption(),
          d.coverPicture->readPicture() == placeholderPicture()};
}

// ---- The four cases found by hand, each ending as in order.

TEST(PictureRoad, ALateCoverIsLaidOutWithTheBodyAsItStoodInItsTurn) {
  const Bytes tall = pngPicture(490, 980, Qt::darkCyan);
  const Text cover = serverMessage(EffectKind::CoverAddress, "http://pictures/tall");
  const Text text = serverMessage(EffectKind::DetailText, plainLines(10));
  Road road;
  InOrder inOrder([&](const Text&) { return tall; });
  for (Windows* w : std::initializer_list<Windows*>{&road, &inOrder}) {
    w->receive(catalogue({"item"}));
    w->open(0);
    w->receive(cover);
    w->receive(text);
  }
  road.land("http://pictures/tall", tall);
  const DetailPage expected{11, 980, 991, 1051, 225, 1146, 426, "item", false};
  EXPECT_EQ(pageOf(*inOrder.detailWindow()), expected);
  EXPECT_EQ(pageOf(*road.detailWindow()), expected);  // was panel 1281, maximum 561
}

TEST(PictureRoad, AFailedCoverAfterAGoodOneKeepsTheGoodOnesSize) {
  const Bytes wide = pngPicture(1000, 500, Qt::darkRed);
  Road road;
  road.receive(catalogue({"item"}));
  road.open(0);
  road.receive(serverMessage(EffectKind::CoverAddress, "http://pictures/slow-good"));
  road.receive(serverMessage(EffectKind::CoverAddress, "http://pictures/fails-fast"));
  road.land("http://pictures/fails-fast", "");
  road.land("http://pictures/slow-good", wide);
  const DetailPage page = pageOf(*road.detailWindow());
  // In order: the good cover's size (245, notice top 256), then the placeholder in it.
  EXPECT_TRUE(page.placeholder);
  EXPECT_EQ(page.coverHeight, 245);  // was the form's 390
  EXPECT_EQ(page.noticeTop, 256);
}

TEST(PictureRoad, ABannerTickNeverSeesHalfAnAdList) {
  Road road;
  road.receive(serverMessage(EffectKind::AdList,
                             "http://a/old-a|old-a\r\nhttp://a/old-b|old-b\r\n"
                             "http://a/old-c|old-c\r\nx|x\r\ny|y"));
  for (const char* url : {"http://a/old-a", "http://a/old-b", "http://a/old-c", "x", "y"})
    road.land(url, url);
  road.receive(serverMessage(EffectKind::AdList,
                             "http://a/new-a|new-a\r\nhttp://a/slow-new-b|new-b\r\n"
                             "http://a/new-c|new-c\r\nx2|x\r\ny2|y"));
  for (const char* url : {"http://a/new-a", "http://a/new-c", "x2", "y2"}) road.land(url, url);
  // The new list's second picture is slower than a tick: the banner keeps the old list whole.
  road.tick();
  EXPECT_EQ(road.main().bannerPicture->readPicture(), "http://a/old-b");
  EXPECT_EQ(road.state.bannerClickUrl, "old-b");
  road.land("http://a/slow-new-b", "http://a/slow-new-b");
  EXPECT_EQ(road.main().bannerPicture->readPicture(), "http://a/new-a");
  road.tick();
  // Was: the old B with its address, between the new A and the new A again.
  EXPECT_EQ(road.main().bannerPicture->readPicture(), "http://a/slow-new-b");
  EXPECT_EQ(road.state.bannerClickUrl, "new-b");
}

TEST(PictureRoad, TheCaptionIsTheRowSelectedInTheCoversTurn) {
  const Bytes wide = pngPicture(1000, 500, Qt::darkRed);
  Road road;
  road.receive(catalogue({"first", "second"}));
  road.open(1);
  road.receive(serverMessage(EffectKind::CoverAddress, "http://pictures/slow"));
  road.select(0);                        // another row clicked while the cover is on its way
  road.receive(catalogue({"rebuilt"}));  // and the list rebuilt, which clears the selection
  road.land("http://pictures/slow", wide);
  EXPECT_EQ(road.detailWindow()->readCaption(), "second");  // was empty
}

// ---- The simulated road: seeded random sequences against the same sequence in order.

// One step of a sequence: a message received, a picture landing, or the user or the timer.
struct Step {
  enum Kind { Message, Land, Select, Open, Close, Tick } kind;
  Text text;  // the message, or the address landing
  int row = 0;
};

std::string describe(const Step& s) {
  switch (s.kind) {
    case Step::Message:
      return "receive " + s.text;
    case Step::Land:
      return "land " + s.text;
    case Step::Select:
      return "select row " + std::to_string(s.row);
    case Step::Open:
      return "open row " + std::to_string(s.row);
    case Step::Close:
      return "close the detail window";
    case Step::Tick:
      return "banner tick";
  }
  return {};
}

// What each picture address fetches: its bytes, or nothing. A picture the steps do not land
// lands after them (a held one: the transfer's time bound ends it with nothing).
struct Scenario {
  std::vector<Step> steps;
  std::map<Text, Bytes> fetches;
};

const std::vector<Bytes>& covers() {
  // Small pictures of the shapes that matter (2:1, 1:2, square), in two colours.
  static const std::vector<Bytes> pictures = {pngPicture(20, 10, Qt::red),  pngPicture(10, 20, Qt::green),
                                              pngPicture(14, 14, Qt::blue), pngPicture(20, 10, Qt::yellow),
                                              pngPicture(10, 20, Qt::gray), pngPicture(14, 14, Qt::black)};
  return pictures;
}

Scenario generate(std::uint32_t seed) {
  std::mt19937 random(seed);
  auto pick = [&](std::uint32_t n) { return static_cast<int>(random() % n); };
  Scenario sc;
  std::vector<Text> landable;  // addresses received and not landed yet
  int coversThisWindow = 0;
  const int length = 12 + pick(20);
  for (int i = 0; i < length; ++i) {
    const std::string n = std::to_string(i);
    // A picture address and what it fetches.
    auto picture = [&](const Text& url, Bytes good) {
      const int fate = pick(6);
      sc.fetches[url] = fate <= 1 ? Bytes() : std::move(good);
      if (fate != 1) landable.push_back(url);
    };
    switch (pick(12)) {
      case 0: {
        Text rows;
        for (int r = 0, count = 1 + pick(3); r < count; ++r)
          rows += "m" + n + "r" + std::to_string(r) + "#2020-01-01\r\n";
        sc.steps.push_back({Step::Message, serverMessage(EffectKind::CatalogueData, rows)});
        break;
      }
      case 1: {
        const int form = pick(3);
        const Text text = form == 0   ? plainLines(1 + pick(12))
                          : form == 1 ? "link" + n + "|pw"
                                      : "link" + n + "|code|pw";
        sc.steps.push_back({Step::Message, serverMessage(EffectKind::DetailText, text)});
        break;
      }
      case 2:
      case 3: {
        // A window takes at most PictureOrder::kCoverTransfers covers on their way at once;
        // beyond that the oldest counts as nothing fetched, which in order it need not.
        if (coversThisWindow >= static_cast<int>(PictureOrder::kCoverTransfers)) break;
        ++coversThisWindow;
        const Text url = "http://cover/" + n;
        picture(url, covers()[static_cast<std::size_t>(pick(static_cast<std::uint32_t>(covers().size())))]);
        sc.steps.push_back({Step::Message, serverMessage(EffectKind::CoverAddress, url)});
        break;
      }
      case 4:
      case 5: {
        Text list;
        for (int line = 1, lines = 1 + pick(6); line <= lines; ++line) {
          const std::string id = n + "-" + std::to_string(line);
          const int shape = pick(8);
          if (shape == 0) {
            list += "broken" + id + "\r\n";
          } else if (shape == 1) {
            list += "a|b|c\r\n";
          } else {
            const Text url = "http://ad/" + id;
            picture(url, "picture " + id);
            list += url + "|click " + id + "\r\n";
          }
        }
        sc.steps.push_back({Step::Message, serverMessage(EffectKind::AdList, list)});
        break;
      }
      case 6:
        sc.steps.push_back(
            {Step::Message, serverMessage(EffectKind::AdSwitches, pick(2) ? "1|1|1" : "0|1|0")});
        break;
      case 7:
        sc.steps.push_back({Step::Select, {}, pick(3)});
        break;
      case 8:
        sc.steps.push_back({Step::Open, {}, pick(3)});
        coversThisWindow = 0;
        break;
      case 9:
        if (pick(3) == 0) sc.steps.push_back({Step::Close, {}});
        break;
      case 10:
        sc.steps.push_back({Step::Tick, {}});
        break;
      default:
        break;
    }
    // Pictures land in any order, a few at a time.
    for (int k = pick(3); k > 0 && !landable.empty(); --k) {
      const auto at = landable.begin() + pick(static_cast<std::uint32_t>(landable.size()));
      sc.steps.push_back({Step::Land, *at});
      landable.erase(at);
    }
  }
  return sc;
}

// Everything the test compares of the windows and the slots.
std::string endState(Windows& w) {
  std::ostringstream out;
  const AppState& s = w.state;
  out << "slots: " << s.bannerImageA << "/" << s.bannerUrlA << ", " << s.bannerImageB << "/" << s.bannerUrlB
      << ", " << s.bannerImageC << "/" << s.bannerUrlC << ", " << s.leftAdImage << "/" << s.leftAdUrl << ", "
      << s.rightAdImage << "/" << s.rightAdUrl << "\n";
  MainWindow& main = w.main();
  out << "banner " << (main.bannerPicture->isVisible() ? "shown" : "hidden") << ", login button "
      << (main.loginButton->isVisible() ? "shown" : "hidden") << "\n";
  if (DetailWindow* d = w.detailWindow()) {
    const auto index = std::ranges::find(covers(), d->coverPicture->readPicture());
    out << "detail: " << pageOf(*d) << ", cover picture " << (index - covers().begin()) << ", body '"
        << d->bodyEdit->readText() << "', side pictures '" << d->leftAdPicture->readPicture() << "' '"
        << d->rightAdPicture->readPicture() << "' " << (d->leftAdPicture->isVisible() ? "shown" : "hidden")
        << "\n";
  } else {
    out << "no detail window\n";
  }
  return out.str();
}

// The banner over a few ticks once everything has landed: which pictures, with which address.
std::set<std::pair<Bytes, Text>> bannerCycle(Windows& w) {
  std::set<std::pair<Bytes, Text>> seen;
  for (int i = 0; i < 6; ++i) {
    w.tick();
    if (i >= 2) seen.insert({w.main().bannerPicture->readPicture(), w.state.bannerClickUrl});
  }
  return seen;
}

// The message number an ad picture or click address belongs to ("picture 7-2": message 7).
int listOf(std::string_view entry) {
  const size_t space = entry.rfind(' ');
  return space == std::string_view::npos ? -1 : std::atoi(Text(entry.substr(space + 1)).c_str());
}

// Runs the scenario on the road and in order; empty when they end alike, else what differed.
std::string runScenario(const Scenario& sc) {
  Road road;
  InOrder inOrder([&](const Text& url) { return sc.fetches.at(url); });
  // The lines of every ad list received so far, by message number, for the tick check.
  std::map<int, std::vector<int>> slotsOfList;
  for (std::size_t i = 0; i < sc.steps.size(); ++i) {
    const Step& step = sc.steps[i];
    switch (step.kind) {
      case Step::Message:
        road.receive(step.text);
        inOrder.receive(step.text);
        break;
      case Step::Land:
        road.land(step.text, sc.fetches.at(step.text));
        break;
      case Step::Select:
        road.select(step.row);
        inOrder.select(step.row);
        break;
      case Step::Open:
        road.open(step.row);
        inOrder.open(step.row);
        break;
      case Step::Close:
        road.close();
        inOrder.close();
        break;
      case Step::Tick: {
        road.tick();
        inOrder.tick();
        // A list is in the slots whole or not at all: every slot it fills holds its own entry
        // or one of a later list, never an older one.
        const AppState& s = road.state;
        const Text* clicks[] = {&s.bannerUrlA, &s.bannerUrlB, &s.bannerUrlC, &s.leftAdUrl, &s.rightAdUrl};
        for (const Text* click : clicks) {
          const int list = listOf(*click);
          if (list < 0) continue;
          const std::string prefix = "click " + std::to_string(list) + "-";
          for (int slot = 0; slot < 5; ++slot) {
            const Text line = "http://ad/" + std::to_string(list) + "-" + std::to_string(slot + 1);
            const bool fills = sc.fetches.contains(line);
            if (fills && listOf(*clicks[slot]) < list)
              return "at step " + std::to_string(i + 1) + " (a tick) slot " + std::to_string(slot + 1) +
                     " holds '" + *clicks[slot] + "' beside '" + *click + "'";
          }
        }
        break;
      }
    }
  }
  for (const auto& [url, bytes] : sc.fetches) road.land(url, bytes);
  const std::string want = endState(inOrder), got = endState(road);
  if (want != got) return "in order:\n" + want + "on the road:\n" + got;
  if (bannerCycle(inOrder) != bannerCycle(road)) return "the banner cycles over other pictures";
  return {};
}

// The shortest sequence that still fails: steps left out one at a time while it fails.
Scenario shrink(Scenario sc) {
  for (bool shorter = true; shorter;) {
    shorter = false;
    for (std::size_t i = 0; i < sc.steps.size(); ++i) {
      Scenario fewer = sc;
      fewer.steps.erase(fewer.steps.begin() + static_cast<std::ptrdiff_t>(i));
      if (!runScenario(fewer).empty()) {
        sc = std::move(fewer);
        shorter = true;
        --i;
      }
    }
  }
  return sc;
}

TEST(SimulatedRoad, EverySeedEndsAsTheMessagesInOrder) {
  constexpr std::uint32_t kSeeds = 2000;
  for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
    const Scenario sc = generate(seed);
    const std::string difference = runScenario(sc);
    if (difference.empty()) continue;
    const Scenario shortest = shrink(sc);
    std::string steps;
    for (const Step& step : shortest.steps) steps += "  " + describe(step) + "\n";
    FAIL() << "seed " << seed << ": " << difference << "\nshortest failing sequence:\n"
           << steps << runScenario(shortest);
  }
}

// ---- Bounds: what the network sends does not decide how much is held or how many threads run.

std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(PictureBounds, AFloodOfAdListsOnAHangingHostKeepsMemoryAndThreadsFlat) {
  Road road;
  const Text padding(60000, 'x');  // large lists: a copy per entry or per list would show
  auto flood = [&](int from, int count) {
    for (int i = from; i < from + count; ++i) {
      Text list;
      for (int slot = 1; slot <= 5; ++slot)
        list += "http://hang/" + std::to_string(i) + "-" + std::to_string(slot) + "|" + padding + "\r\n";
      road.receive(serverMessage(EffectKind::AdList, list));
      ASSERT_LE(road.manager().pictureTransfers(), 5u);
    }
  };
  flood(0, 200);
  const std::size_t before = residentBytes();
  flood(200, 2000);  // 600 MB of lists
  const std::size_t after = residentBytes();
  RecordProperty("residentMiBBefore", static_cast<int>(before >> 20));
  RecordProperty("residentMiBAfter", static_cast<int>(after >> 20));
  RecordProperty("downloadThreads", static_cast<int>(road.manager().downloadThreads()));
  // However many lists come, the download threads stay within the pool's few.
  EXPECT_LE(road.manager().downloadThreads(), 16u);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer holds freed blocks back in its quarantine (hundreds of MiB), so resident
  // memory says nothing there; the bound on transfers above still holds.
  (void)before;
  (void)after;
#else
  EXPECT_LT(after, before + (16u << 20))
      << "resident memory grew from " << (before >> 20) << " to " << (after >> 20) << " MiB";
#endif
}

TEST(PictureBounds, ACoverIsShownAtOnceBehindFiftyHangingAds) {
  const Bytes wide = pngPicture(20, 10, Qt::darkRed);
  Road road;
  road.receive(catalogue({"item"}));
  for (int i = 0; i < 10; ++i) {
    Text list;
    for (int slot = 1; slot <= 5; ++slot) list += "http://hang/" + std::to_string(i * 5 + slot) + "|c\r\n";
    road.receive(serverMessage(EffectKind::AdList, list));
  }
  road.open(0);
  road.receive(serverMessage(EffectKind::CoverAddress, "http://pictures/cover"));
  const auto start = std::chrono::steady_clock::now();
  road.land("http://pictures/cover", wide);  // settles only once the cover's transfer has run
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(road.detailWindow()->coverPicture->readPicture(), wide);
  EXPECT_EQ(road.detailWindow()->coverPicture->height(), 245);
}

// ---- Short ad lists: the banner cycles over the banner slots the latest list filled.

TEST(BannerRotation, ShortListsCycleOverTheirOwnBannersLongOnesThroughEverySlot) {
  using Shown = std::pair<Bytes, Text>;  // the banner's picture and click address
  const Shown a{"pa", "ca"}, b{"pb", "cb"}, c{"pc", "cc"}, none{"", ""};
  const Text full = "pa|ca\r\npb|cb\r\npc|cc\r\npd|cd\r\npe|ce";
  const struct {
    const char* name;
    std::vector<Text> lists;
    std::vector<Shown> ticks;
  } cases[] = {
      {"one line", {"pa|ca"}, {a, a, a, a, a, a}},
      {"two lines", {"pa|ca\r\npb|cb"}, {b, a, b, a, b, a}},
      {"three lines", {"pa|ca\r\npb|cb\r\npc|cc"}, {b, c, a, b, c, a}},
      {"three lines, the second malformed", {"pa|ca\r\nbroken\r\npc|cc"}, {c, a, c, a, c, a}},
      {"five lines", {full}, {b, c, a, b, c, a}},
      // Five lines rotate as they always have, through the slot a malformed line left empty.
      {"five lines, the second malformed",
       {"pa|ca\r\nbroken\r\npc|cc\r\npd|cd\r\npe|ce"},
       {none, c, a, none, c, a}},
      // An older list's banners in slots 2 and 3 are not shown again.
      {"one line after five", {"px|cx\r\npy|cy\r\npz|cz\r\npd|cd\r\npe|ce", "pa|ca"}, {a, a, a, a, a, a}},
  };
  for (const auto& c : cases) {
    InOrder w([](const Text& url) { return url; });
    for (const Text& list : c.lists) w.receive(serverMessage(EffectKind::AdList, list));
    EXPECT_EQ((Shown{w.main().bannerPicture->readPicture(), w.state.bannerClickUrl}), a) << c.name;
    for (std::size_t i = 0; i < c.ticks.size(); ++i) {
      w.tick();
      EXPECT_EQ((Shown{w.main().bannerPicture->readPicture(), w.state.bannerClickUrl}), c.ticks[i])
          << c.name << ", tick " << i + 1;
    }
  }
}

TEST(BannerRotation, OneBannerStaysOnItsPictureOnTheRotationTimer) {
  AppHarness h;
  const Bytes red = pngPicture(60, 20, Qt::red);
  h.http().on("/one.png",
              [red](const httplib::Request&, httplib::Response& r) { r.set_content(red, "image/png"); });
  h.start();
  MainWindow& main = h.main();
  h.sendToClient(serverMessage(EffectKind::AdList, h.http().url("/one.png") + "|http://ad/one"));
  ASSERT_TRUE(h.waitUntil([&] { return main.bannerPicture->readPicture() == red; }));
  // The real timer and its handler; only its 10 s period is shortened after each tick.
  int ticks = 0;
  QObject::connect(main.reconnectTimer, &QTimer::timeout, &main, [&] {
    ++ticks;
    main.reconnectTimer->setInterval(20);
  });
  main.reconnectTimer->setInterval(20);
  ASSERT_TRUE(h.waitUntil([&] { return ticks >= 3; }));
  EXPECT_EQ(main.bannerPicture->readPicture(), red);  // was blank from the first tick on
  EXPECT_EQ(h.app().state().bannerClickUrl, "http://ad/one");
}

}  // namespace
}  // namespace velnox::test
