#pragma once
// The pictures that received messages carry (the ad pictures, the cover) are fetched side by
// side and land in any order; everything else a message does takes effect at once. What is
// shown in the end is what taking the messages strictly in their order would show: a picture
// of a later message replaces one of an earlier message still on its way, and a picture of
// an earlier message that lands late never covers one of a later message.
#include <array>
#include <cstdint>
#include <vector>

#include "net/protocol.h"

namespace velnox {

// Where a picture takes effect: the detail window's cover, or one of the five ad slots.
enum class PicturePlace { Cover, AdSlot1, AdSlot2, AdSlot3, AdSlot4, AdSlot5 };
inline constexpr std::size_t kPicturePlaces = 6;

// One picture to fetch, and the effect that shows it once fetched: a CoverAddress, or an
// AdList with this one entry.
struct PendingPicture {
  PicturePlace place;
  Text url;
  Effect effect;
  // A cover: the detail window open when the message's turn came (DetailEffects::coverWindow).
  std::uint64_t window = 0;
};

struct SplitMessage {
  std::vector<Effect> now;               // in their order, at once
  std::vector<PendingPicture> pictures;  // each when it lands
};

// Separates a message's effects into those that need no picture and one pending picture per
// ad entry or cover. An ad list without a well-formed line does nothing either way. Pure.
SplitMessage splitPictures(std::vector<Effect> effects);

// Decides, as each picture lands (on the window thread), whether it still takes effect.
class PictureOrder {
 public:
  // The picture of message number `sequence` for `place` has landed: true when it takes
  // effect now; false when a picture of a later message has already been shown there.
  bool admit(PicturePlace place, std::uint64_t sequence);

 private:
  // Per place, one more than the sequence number of the picture shown last (0: none yet).
  std::array<std::uint64_t, kPicturePlaces> m_shownAfter{};
};

}  // namespace velnox
