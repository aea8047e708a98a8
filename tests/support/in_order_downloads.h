#pragma once
// The downloads a message's effects need (ad pictures, the cover), made one after the other
// in the message's own turn: the in-order road that the tests and benches hold the real one
// against.
#include <functional>
#include <vector>

#include "net/protocol.h"

namespace velnox::test {

using Downloader = std::function<Bytes(const Text& url)>;

inline void fetchDownloads(std::vector<Effect>& effects, const Downloader& download) {
  for (Effect& e : effects) {
    if (e.kind == EffectKind::AdList) {
      for (AdEntry& entry : e.adEntries) entry.picture = download(entry.pictureUrl);
    } else if (e.kind == EffectKind::CoverAddress) {
      e.cover = download(e.payload);
    }
  }
}

}  // namespace velnox::test
