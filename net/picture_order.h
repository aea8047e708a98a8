#pragma once
// When the pictures of received messages take effect.
//
// The pictures (the ad pictures, the cover) are fetched side by side and land in any order;
// everything else a message does takes effect in its turn. The promise is that every window
// ends as applying the messages in order, each download done in its turn, would leave it.
// One rule gives that:
//
//   A message's picture effect takes effect on the window thread in one step, with what it
//   read from the windows in its message's turn, and never over a place that a later
//   message has already set.
//
// The places are the five ad slots and the cover of each detail window.
// - An ad list owns, from its turn on, each slot it fills until a later list fills that slot
//   too: the later list's turn takes the slot away and abandons its transfer, so at most five
//   ad transfers run at any time. Once every picture it still owns has landed, the list takes
//   effect for those slots in one step, so a banner tick never sees half a list. A list that
//   lost a slot to a later one joins it and takes effect with it: the slots never hold the
//   earlier list beside the older picture of a slot that, in order, it had replaced.
// - A cover reads the selected row's title and the notice and body heights in its turn. A
//   good cover sets everything an earlier cover of the same window set, so when it lands the
//   earlier ones are abandoned; a cover that fetched nothing keeps the size of the good one
//   before it, so it waits for the covers before it in the same window. A window keeps at
//   most kCoverTransfers covers on their way: an older one beyond that is abandoned and
//   counts as nothing fetched, which is what a host that never answers ends in anyway.
// Nothing waits for a transfer of another place.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "net/protocol.h"

namespace velnox {

// One fetched picture: its bytes (empty: nothing fetched) and whatever keeps its decoded
// form alive until it is shown.
struct LandedPicture {
  Bytes bytes;
  std::shared_ptr<const void> decoded;
};

class PictureOrder {
 public:
  using TransferId = std::uint64_t;
  struct Hooks {
    // Starts fetching url; its result comes back through landed(id, ...).
    std::function<void(TransferId, const Text& url)> start;
    // The transfer's result is no longer wanted; landed() ignores it if it still comes.
    std::function<void(TransferId)> abandon;
    std::function<void(const std::vector<AdEntry>&)> applyAds;
    // AdEffects::windowAwaits.
    std::function<bool(int slot)> windowAwaits;
    std::function<void(const Text& payload, const Bytes& cover, const CoverTurn&)> applyCover;
    // The detail window a cover goes to now (DetailEffects::coverWindow).
    std::function<std::uint64_t()> currentWindow;
  };
  static constexpr std::size_t kCoverTransfers = 4;

  explicit PictureOrder(Hooks hooks) : m_hooks(std::move(hooks)) {}

  // In the message's turn, on the window thread.
  void adList(std::vector<AdEntry> entries);
  void cover(Text url, CoverTurn turn);
  // A transfer has ended, on the window thread.
  void landed(TransferId id, LandedPicture picture);

  // Transfers started and neither landed nor abandoned.
  std::size_t transfers() const { return m_transfers.size(); }

 private:
  struct AdJob {
    std::vector<AdEntry> entries;       // the slots it still owns
    std::vector<TransferId> transfers;  // beside each entry; 0 once landed
    std::vector<std::shared_ptr<const void>> decoded;
    std::size_t waiting = 0;
  };
  struct CoverJob {
    Text url;
    CoverTurn turn;
    TransferId transfer = 0;
    bool landed = false;
    LandedPicture picture;
  };
  struct Transfer {
    bool cover = false;
    std::uint64_t job = 0;  // ad job number; for a cover, the window
    int slot = 0;
  };

  TransferId startTransfer(const Text& url, Transfer where);
  void abandonTransfer(TransferId id);
  void dropWindowOnly(int slot);
  void applyAdJobIfDone(std::map<std::uint64_t, AdJob>::iterator job);
  void dropCoversOfClosedWindows();
  void applyLandedCovers();

  Hooks m_hooks;
  TransferId m_nextTransfer = 1;
  std::uint64_t m_nextAdJob = 1;
  std::map<TransferId, Transfer> m_transfers;
  std::map<std::uint64_t, AdJob> m_ads;  // by turn
  std::deque<CoverJob> m_covers;         // one window's, by turn
};

// Separates a message's effects into those that need no picture (in their order) and those
// that do (an ad list with at least one well-formed line, a cover). Pure.
struct SplitMessage {
  std::vector<Effect> now;
  std::vector<Effect> pictures;
};
SplitMessage splitPictures(std::vector<Effect> effects);

}  // namespace velnox
