// Which picture takes effect when pictures land out of the order of their messages, and how a
// message is split into what runs at once and what waits for a picture.
#include "net/picture_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velnox {
namespace {

struct Landing {
  PicturePlace place;
  std::uint64_t sequence;
  bool takesEffect;
};

TEST(PictureOrder, ALateLandingNeverCoversALaterMessage) {
  const struct {
    const char* name;
    std::vector<Landing> landings;
  } cases[] = {
      {"in order", {{PicturePlace::Cover, 0, true}, {PicturePlace::Cover, 1, true}}},
      {"later first", {{PicturePlace::Cover, 1, true}, {PicturePlace::Cover, 0, false}}},
      {"gap then older",
       {{PicturePlace::Cover, 2, true}, {PicturePlace::Cover, 5, true}, {PicturePlace::Cover, 3, false}}},
      {"places are apart",
       {{PicturePlace::AdSlot1, 4, true},
        {PicturePlace::AdSlot2, 1, true},
        {PicturePlace::Cover, 0, true},
        {PicturePlace::AdSlot1, 3, false},
        {PicturePlace::AdSlot5, 2, true}}},
      {"message zero first", {{PicturePlace::AdSlot3, 0, true}, {PicturePlace::AdSlot3, 0, false}}},
  };
  for (const auto& c : cases) {
    PictureOrder order;
    for (const Landing& l : c.landings) {
      EXPECT_EQ(order.admit(l.place, l.sequence), l.takesEffect) << c.name << ", message " << l.sequence;
    }
  }
}

TEST(PictureOrder, SplitKeepsTheOrderOfWhatRunsAtOnceAndOnePicturePerEntry) {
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

  ASSERT_EQ(split.pictures.size(), 3u);
  EXPECT_EQ(split.pictures[0].place, PicturePlace::AdSlot1);
  EXPECT_EQ(split.pictures[0].url, "p1");
  ASSERT_EQ(split.pictures[0].effect.adEntries.size(), 1u);
  EXPECT_EQ(split.pictures[0].effect.adEntries[0].clickUrl, "c1");
  EXPECT_EQ(split.pictures[1].place, PicturePlace::AdSlot3);
  EXPECT_EQ(split.pictures[1].effect.adEntries[0].slot, 3);
  EXPECT_EQ(split.pictures[2].place, PicturePlace::Cover);
  EXPECT_EQ(split.pictures[2].url, "http://h/c.png");
  EXPECT_EQ(split.pictures[2].effect.kind, EffectKind::CoverAddress);
}

}  // namespace
}  // namespace velnox
