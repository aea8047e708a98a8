#include "net/picture_order.h"

namespace velnox {

SplitMessage splitPictures(std::vector<Effect> effects) {
  SplitMessage split;
  for (Effect& e : effects) {
    if (e.kind == EffectKind::CoverAddress) {
      Text url = e.payload;
      split.pictures.push_back({PicturePlace::Cover, std::move(url), std::move(e)});
    } else if (e.kind == EffectKind::AdList) {
      for (AdEntry& entry : e.adEntries) {
        Effect one{EffectKind::AdList, e.payload, {}, {}, {}, {}};
        Text url = entry.pictureUrl;
        const auto place =
            static_cast<PicturePlace>(static_cast<int>(PicturePlace::AdSlot1) + entry.slot - 1);
        one.adEntries.push_back(std::move(entry));
        split.pictures.push_back({place, std::move(url), std::move(one)});
      }
    } else {
      split.now.push_back(std::move(e));
    }
  }
  return split;
}

bool PictureOrder::admit(PicturePlace place, std::uint64_t sequence) {
  std::uint64_t& shownAfter = m_shownAfter[static_cast<std::size_t>(place)];
  if (sequence < shownAfter) return false;
  shownAfter = sequence + 1;
  return true;
}

}  // namespace velnox
