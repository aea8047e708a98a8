#include "net/picture_order.h"

#include <algorithm>

namespace velnox {

SplitMessage splitPictures(std::vector<Effect> effects) {
  SplitMessage split;
  for (Effect& e : effects) {
    if (e.kind == EffectKind::CoverAddress) {
      split.pictures.push_back(std::move(e));
    } else if (e.kind == EffectKind::AdList) {
      // An ad list without a well-formed line changes nothing, now or later.
      if (!e.adEntries.empty()) split.pictures.push_back(std::move(e));
    } else {
      split.now.push_back(std::move(e));
    }
  }
  return split;
}

PictureOrder::TransferId PictureOrder::startTransfer(const Text& url, Transfer where) {
  const TransferId id = m_nextTransfer++;
  m_transfers.emplace(id, where);
  m_hooks.start(id, url);
  return id;
}

void PictureOrder::abandonTransfer(TransferId id) {
  if (m_transfers.erase(id) != 0) m_hooks.abandon(id);
}

void PictureOrder::adList(std::vector<AdEntry> entries) {
  if (entries.empty()) return;
  // A window waiting for the picture this list replaces in slot 4 or 5 is the open one: the
  // pictures kept for a window before it are no longer wanted.
  for (const AdEntry& e : entries)
    if (e.slot >= 4 && m_hooks.windowAwaits && m_hooks.windowAwaits(e.slot)) dropWindowOnly(e.slot);
  const std::uint64_t number = m_nextAdJob++;
  AdJob job;
  // The slots this list fills are no longer any earlier list's to set: their transfers are
  // abandoned. What such a list still has to set joins this one and takes effect with it, so
  // the slots never hold the earlier list without the part this one took from it.
  for (auto it = m_ads.begin(); it != m_ads.end();) {
    AdJob& earlier = it->second;
    bool lost = false;
    for (std::size_t i = earlier.entries.size(); i-- > 0;) {
      const int slot = earlier.entries[i].slot;
      if (earlier.entries[i].windowOnly ||
          std::ranges::none_of(entries, [&](const AdEntry& e) { return e.slot == slot; }))
        continue;
      lost = true;
      if (slot >= 4 && m_hooks.windowAwaits && m_hooks.windowAwaits(slot)) {
        // A detail window opened since that list's turn shows its picture still.
        earlier.entries[i].windowOnly = true;
        continue;
      }
      if (earlier.transfers[i] != 0) {
        abandonTransfer(earlier.transfers[i]);
        --earlier.waiting;
      }
      earlier.entries.erase(earlier.entries.begin() + static_cast<std::ptrdiff_t>(i));
      earlier.transfers.erase(earlier.transfers.begin() + static_cast<std::ptrdiff_t>(i));
      earlier.decoded.erase(earlier.decoded.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (!lost) {
      ++it;
      continue;
    }
    for (std::size_t i = 0; i < earlier.entries.size(); ++i) {
      if (earlier.transfers[i] != 0) m_transfers[earlier.transfers[i]].job = number;
      job.entries.push_back(std::move(earlier.entries[i]));
      job.transfers.push_back(earlier.transfers[i]);
      job.decoded.push_back(std::move(earlier.decoded[i]));
    }
    job.waiting += earlier.waiting;
    it = m_ads.erase(it);
  }
  for (AdEntry& entry : entries) {
    const TransferId id = startTransfer(entry.pictureUrl, Transfer{false, number, entry.slot});
    job.entries.push_back(std::move(entry));
    job.transfers.push_back(id);
    job.decoded.emplace_back();
    ++job.waiting;
  }
  m_ads.emplace(number, std::move(job));
}

void PictureOrder::dropWindowOnly(int slot) {
  for (auto it = m_ads.begin(); it != m_ads.end();) {
    AdJob& job = it->second;
    for (std::size_t i = job.entries.size(); i-- > 0;) {
      if (!job.entries[i].windowOnly || job.entries[i].slot != slot) continue;
      if (job.transfers[i] != 0) {
        abandonTransfer(job.transfers[i]);
        --job.waiting;
      }
      job.entries.erase(job.entries.begin() + static_cast<std::ptrdiff_t>(i));
      job.transfers.erase(job.transfers.begin() + static_cast<std::ptrdiff_t>(i));
      job.decoded.erase(job.decoded.begin() + static_cast<std::ptrdiff_t>(i));
    }
    const auto next = std::next(it);
    if (job.entries.empty()) {
      m_ads.erase(it);
    } else {
      applyAdJobIfDone(it);
    }
    it = next;
  }
}

void PictureOrder::applyAdJobIfDone(std::map<std::uint64_t, AdJob>::iterator it) {
  if (it->second.waiting != 0) return;
  // Taken out first: the effect may run a nested event loop that lands more pictures.
  AdJob job = std::move(it->second);
  m_ads.erase(it);
  m_hooks.applyAds(job.entries);
}

void PictureOrder::dropCoversOfClosedWindows() {
  const std::uint64_t window = m_hooks.currentWindow();
  while (!m_covers.empty() && m_covers.front().turn.window != window) {
    abandonTransfer(m_covers.front().transfer);
    m_covers.pop_front();
  }
}

void PictureOrder::cover(Text url, CoverTurn turn) {
  dropCoversOfClosedWindows();
  // With no detail window in its turn, a cover has nothing to change.
  if (turn.window == 0) return;
  if (m_covers.size() >= kCoverTransfers) {
    // The oldest cover still on its way gives up: it counts as nothing fetched.
    for (CoverJob& job : m_covers) {
      if (job.landed) continue;
      abandonTransfer(job.transfer);
      job.landed = true;
      job.picture = {};
      break;
    }
  }
  CoverJob job{std::move(url), std::move(turn), 0, false, {}};
  job.transfer = startTransfer(job.url, Transfer{true, job.turn.window, 0});
  m_covers.push_back(std::move(job));
  applyLandedCovers();
}

void PictureOrder::landed(TransferId id, LandedPicture picture) {
  const auto found = m_transfers.find(id);
  if (found == m_transfers.end()) return;  // abandoned
  const Transfer where = found->second;
  m_transfers.erase(found);
  if (!where.cover) {
    const auto it = m_ads.find(where.job);
    if (it == m_ads.end()) return;
    AdJob& job = it->second;
    for (std::size_t i = 0; i < job.entries.size(); ++i) {
      if (job.transfers[i] != id) continue;
      job.entries[i].picture = std::move(picture.bytes);
      job.decoded[i] = std::move(picture.decoded);
      job.transfers[i] = 0;
      --job.waiting;
    }
    applyAdJobIfDone(it);
    return;
  }
  const auto it = std::ranges::find_if(m_covers, [&](const CoverJob& j) { return j.transfer == id; });
  if (it == m_covers.end()) return;
  const bool good = !picture.bytes.empty();
  it->landed = true;
  it->picture = std::move(picture);
  // A good cover sets all that the covers before it in this window set.
  if (good) {
    for (auto before = m_covers.begin(); before != it; ++before)
      if (!before->landed) abandonTransfer(before->transfer);
    m_covers.erase(m_covers.begin(), it);
  }
  applyLandedCovers();
}

void PictureOrder::applyLandedCovers() {
  dropCoversOfClosedWindows();
  while (!m_covers.empty() && m_covers.front().landed) {
    CoverJob job = std::move(m_covers.front());
    m_covers.pop_front();
    m_hooks.applyCover(job.url, job.picture.bytes, job.turn);
    // The window may have gone meanwhile.
    dropCoversOfClosedWindows();
  }
}

}  // namespace velnox
