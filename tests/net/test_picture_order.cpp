// When the pictures of received messages take effect, whatever order they land in, and how
// many transfers that keeps wanted.
#include "net/picture_order.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace velnox {
namespace {

// The rule's hooks, recorded: transfers by address, and what took effect, in order.
struct Road {
  std::map<Text, PictureOrder::TransferId> started;  // the last transfer of each address
  std::vector<Text> abandoned;
  std::vector<std::string> applied;  // "ads 1=a 2=b" / "cover <url>=<picture> <caption>"
  std::uint64_t window = 1;
  PictureOrder order{PictureOrder::Hooks{
      .start = [this](PictureOrder::TransferId id, const Text& url) { started[url] = id; },
      .abandon =
          [this](PictureOrder::TransferId id) {
            for (const auto& [url, t] : started)
              if (t == id) abandoned.push_back(url);
          },
      .applyAds =
          [this](const std::vector<AdEntry>& entries) {
            std::string line = "ads";
            for (const AdEntry& e : entries) line += " " + std::to_string(e.slot) + "=" + e.picture;
            applied.push_back(line);
          },
      .windowAwaits = [](int) { return false; },
      .applyCover =
          [this](const Text& url, const Bytes& cover, const CoverTurn& turn) {
            applied.push_back("cover " + url + "=" + cover + " " + turn.caption);
          },
      .currentWindow = [this] { return window; },
  }};

  void ads(std::string_view payload) { order.adList(parseAdList(payload)); }
  void cover(const Text& url, const Text& caption = "t") {
    order.cover(url, CoverTurn{window, caption, 60, 90});
  }
  void land(const Text& url, Bytes bytes) {
    order.landed(started.at(url), LandedPicture{std::move(bytes), nullptr});
  }
};

TEST(PictureOrder, AnAdListTakesEffectInOneStepOnceItsPicturesAreIn) {
  Road r;
  r.ads("a1|x\r\nb1|y\r\nc1|z");
  r.land("b1", "B1");
  r.land("c1", "C1");
  EXPECT_TRUE(r.applied.empty()) << "half a list";
  r.land("a1", "");  // nothing fetched is a result too
  EXPECT_EQ(r.applied, std::vector<std::string>{"ads 1= 2=B1 3=C1"});
}

TEST(PictureOrder, ALaterListTakesTheSlotsItFillsFromAnEarlierOne) {
  // The first list keeps slot 2 only, and takes effect with the second, which took slot 1.
  for (const std::vector<std::string>& lands :
       {std::vector<std::string>{"a2", "b1"}, std::vector<std::string>{"b1", "a2"}}) {
    Road r;
    r.ads("a1|x\r\nb1|y");
    r.ads("a2|x");
    EXPECT_EQ(r.abandoned, std::vector<Text>{"a1"});
    r.land("a1", "A1");  // too late: no longer wanted
    r.land(lands[0], "first");
    EXPECT_TRUE(r.applied.empty());
    r.land(lands[1], "second");
    ASSERT_EQ(r.applied.size(), 1u);
    EXPECT_TRUE(r.applied[0].starts_with("ads 2=")) << r.applied[0];
    EXPECT_NE(r.applied[0].find(" 1="), std::string::npos);
  }
}

TEST(PictureOrder, ListsApartTakeEffectEachOnItsOwn) {
  Road r;
  r.ads("hang|x");
  r.ads("bad\r\nb2|y");
  r.land("b2", "B2");
  EXPECT_EQ(r.applied, std::vector<std::string>{"ads 2=B2"});
}

TEST(PictureOrder, AFloodOfAdListsOnAHangingHostKeepsFiveTransfers) {
  Road r;
  for (int i = 0; i < 1000; ++i) {
    std::string list;
    for (int slot = 1; slot <= 5; ++slot)
      list += "h" + std::to_string(i) + "-" + std::to_string(slot) + "|c\r\n";
    // Every other list has a malformed line: its slot stays with an earlier list.
    if (i % 2) list = "bad\r\n" + list.substr(list.find("\r\n") + 2);
    r.ads(list);
    ASSERT_LE(r.order.transfers(), 5u);
  }
}

TEST(PictureOrder, CoversOfOneWindowEndAsInOrder) {
  const struct {
    const char* name;
    std::vector<std::pair<Text, Bytes>> covers;  // in message order: address, what it fetches
    std::vector<int> landOrder;                  // indexes into covers
    std::string last;                            // the last cover applied
    std::vector<Text> abandoned;
  } cases[] = {
      {"good after good, in order", {{"c0", "G0"}, {"c1", "G1"}}, {0, 1}, "cover c1=G1 t1", {}},
      {"good after good, late first", {{"c0", "G0"}, {"c1", "G1"}}, {1, 0}, "cover c1=G1 t1", {"c0"}},
      // The failure keeps the size of the good cover before it, so it waits for it.
      {"failure after good, failure first", {{"c0", "G0"}, {"c1", ""}}, {1, 0}, "cover c1= t1", {}},
      {"failure, then good, then failure",
       {{"c0", ""}, {"c1", "G1"}, {"c2", ""}},
       {2, 0, 1},
       "cover c2= t2",
       {}},
  };
  for (const auto& c : cases) {
    Road r;
    for (std::size_t i = 0; i < c.covers.size(); ++i) r.cover(c.covers[i].first, "t" + std::to_string(i));
    for (int i : c.landOrder)
      r.land(c.covers[static_cast<std::size_t>(i)].first, c.covers[static_cast<std::size_t>(i)].second);
    ASSERT_FALSE(r.applied.empty()) << c.name;
    EXPECT_EQ(r.applied.back(), c.last) << c.name;
    EXPECT_EQ(r.abandoned, c.abandoned) << c.name;
    // Taken in message order, with nothing skipped but covers a good one overwrote whole.
    EXPECT_EQ(r.order.transfers(), 0u) << c.name;
  }
}

TEST(PictureOrder, CoversAreBoundedAndGoOnlyToTheirWindow) {
  Road r;
  for (int i = 0; i < 50; ++i) r.cover("hang" + std::to_string(i));
  EXPECT_LE(r.order.transfers(), PictureOrder::kCoverTransfers);
  // The covers that gave up count as nothing fetched, in their order.
  ASSERT_FALSE(r.applied.empty());
  EXPECT_EQ(r.applied.front(), "cover hang0= t");
  // Another window opens: the first window's covers are not wanted any more.
  r.window = 2;
  r.cover("next");
  EXPECT_EQ(r.order.transfers(), 1u);
  r.window = 0;  // closed before its cover lands
  r.land("next", "N");
  EXPECT_TRUE(r.applied.empty() || r.applied.back().starts_with("cover hang")) << r.applied.back();
}

TEST(PictureOrder, SplitKeepsTheOrderOfWhatRunsAtOnce) {
  std::vector<Effect> effects;
  effects.push_back(Effect{EffectKind::AdSwitches, "1|1", {}, {}, {}, {}});
  effects.push_back(Effect{EffectKind::AdList, "list", parseAdList("p1|c1\r\nbad\r\np3|c3"), {}, {}, {}});
  effects.push_back(Effect{EffectKind::DetailText, "text", {}, {}, {}, {}});
  effects.push_back(Effect{EffectKind::CoverAddress, "http://h/c.png", {}, {}, {}, {}});
  effects.push_back(Effect{EffectKind::AdList, "none", {}, {}, {}, {}});

  const SplitMessage split = splitPictures(std::move(effects));
  ASSERT_EQ(split.now.size(), 2u);
  EXPECT_EQ(split.now[0].kind, EffectKind::AdSwitches);
  EXPECT_EQ(split.now[1].kind, EffectKind::DetailText);
  ASSERT_EQ(split.pictures.size(), 2u);
  EXPECT_EQ(split.pictures[0].adEntries.size(), 2u);
  EXPECT_EQ(split.pictures[1].kind, EffectKind::CoverAddress);
}

}  // namespace
}  // namespace velnox
