#include "behaviour/ads.h"

#include "util/picture.h"
#include "widgets/stall_watchdog.h"
#include "widgets/window_ops.h"

namespace velnox {

namespace {

const Text kOn = "1";

struct Slot {
  Bytes* picture;
  Text* address;
};

Slot slotOf(AppState& s, int slot) {
  switch (slot) {
    case 1:
      return {&s.bannerImageA, &s.bannerUrlA};
    case 2:
      return {&s.bannerImageB, &s.bannerUrlB};
    case 3:
      return {&s.bannerImageC, &s.bannerUrlC};
    case 4:
      return {&s.leftAdImage, &s.leftAdUrl};
    case 5:
      return {&s.rightAdImage, &s.rightAdUrl};
    default:
      return {nullptr, nullptr};
  }
}

}  // namespace

AdBehaviour::AdBehaviour(WindowSet& windows, AppState& state, Services& services)
    : m_windows(windows), m_state(state), m_services(services) {
  // A detail window takes slots 4 and 5 as they stand in message order when it opens: one
  // opened after a list's turn but before that list's pictures have landed shows them when
  // they land.
  connect(&m_windows, &WindowSet::detailLoaded, this, [this](DetailWindow* detail) {
    for (std::size_t i = 0; i < 2; ++i) {
      m_sideAwaiting[i] = m_sidePending[i] ? detail : nullptr;
      m_sideAwaitingOlder[i] = nullptr;
    }
  });
}

void AdBehaviour::applyAdSwitches(const Text& payload) {
  // Fields present switch their target on; missing or other fields leave it as it is, so
  // this message never hides anything.
  const TextList f = splitNonEmpty(payload, "|");
  MainWindow* main = m_windows.mainWindow();
  if (f.size() > 0 && f[0] == kOn && main) {
    setLeft(main->bannerPicture, 0);
    main->bannerPicture->setVisible(true);
  }
  if (f.size() > 1 && f[1] == kOn) {
    // The side pictures belong to the open detail window; with none open there is nothing to
    // show, and the next window starts with them hidden.
    if (DetailWindow* detail = m_windows.liveDetailWindow()) {
      detail->leftAdPicture->setVisible(true);
      detail->rightAdPicture->setVisible(true);
    }
  }
  if (f.size() > 2 && f[2] == kOn && main) main->loginButton->setVisible(true);
}

void AdBehaviour::adListTurn(std::size_t lines, const std::vector<AdEntry>& entries) {
  // A list without a well-formed line changes nothing, the rotation included.
  if (entries.empty()) return;
  for (const AdEntry& entry : entries)
    if (entry.slot >= 4 && entry.slot <= 5) {
      // A window waiting for the list that filled the slot before keeps waiting for that one.
      const std::size_t side = static_cast<std::size_t>(entry.slot - 4);
      if (windowAwaits(entry.slot)) m_sideAwaitingOlder[side] = m_sideAwaiting[side];
      m_sideAwaiting[side] = nullptr;
      m_sidePending[side] = true;
    }
  if (lines >= 5) {
    m_shortList = false;
    m_shortListSlots.clear();
    return;
  }
  std::vector<int> banners;
  for (const AdEntry& entry : entries)
    if (entry.slot >= 1 && entry.slot <= 3) banners.push_back(entry.slot);
  // A short list without a banner line says nothing about the banner: it rotates as before.
  if (banners.empty()) return;
  m_shortList = true;
  m_shortListSlots = std::move(banners);
}

void AdBehaviour::applyAdList(const std::vector<AdEntry>& entries) {
  noteWindowTask("ad list applied");
  AppState& s = m_state;
  for (const AdEntry& entry : entries) {
    const Slot slot = slotOf(s, entry.slot);
    if (!slot.picture) continue;
    if (entry.windowOnly) {
      showOnWindow(m_sideAwaitingOlder[static_cast<std::size_t>(entry.slot - 4)],
                   m_windows.liveDetailWindow(), entry.slot, entry.picture);
      continue;
    }
    s.adEntryPictureUrl = entry.pictureUrl;
    s.adEntryClickUrl = entry.clickUrl;
    *slot.picture = entry.picture;
    *slot.address = s.adEntryClickUrl;
    m_decoded[static_cast<std::size_t>(entry.slot - 1)] = sharedDecodedPicture(*slot.picture);
    if (entry.slot >= 4) {
      // Only the list that filled the slot last in message order still sets it.
      const std::size_t side = static_cast<std::size_t>(entry.slot - 4);
      m_sidePending[side] = false;
      showOnWindow(m_sideAwaiting[side], m_windows.liveDetailWindow(), entry.slot, *slot.picture);
    }
    if (entry.slot == 1) {
      if (MainWindow* main = m_windows.mainWindow()) main->bannerPicture->writePicture(s.bannerImageA);
      s.bannerClickUrl = s.bannerUrlA;
    }
  }
}

bool AdBehaviour::windowAwaits(int slot) {
  if (slot < 4 || slot > 5) return false;
  DetailWindow* awaiting = m_sideAwaiting[static_cast<std::size_t>(slot - 4)];
  return awaiting && awaiting == m_windows.liveDetailWindow();
}

void AdBehaviour::showOnWindow(QPointer<DetailWindow>& awaiting, DetailWindow* live, int slot,
                               const Bytes& picture) {
  DetailWindow* window = awaiting;
  awaiting = nullptr;
  if (window && window == live)
    (slot == 4 ? window->leftAdPicture : window->rightAdPicture)->writePicture(picture);
}

void AdBehaviour::rotateBanner() {
  noteWindowTask("banner rotated");
  MainWindow* main = m_windows.mainWindow();
  if (!main) return;
  AppState& s = m_state;
  // The picture on show is the rotation's only state; equal bytes count as the same picture.
  const Bytes& shown = main->bannerPicture->readPicture();
  int next = 1;
  if (!m_shortList) {
    // A list of five lines or more: A, B, C, A, ... through every banner slot, empty or not.
    if (shown == s.bannerImageA) {
      next = 2;
    } else if (shown == s.bannerImageB) {
      next = 3;
    }
  } else {
    // A list of fewer than five lines leaves the banner slots it has no line for as they were
    // (empty at first): cycling through those would turn the banner blank, or to a banner of
    // an older list, at the first tick. So the rotation cycles over the banner slots that list
    // filled: one keeps the banner on its picture, two alternate.
    const std::vector<int>& cycle = m_shortListSlots;
    next = cycle.front();
    for (std::size_t i = 0; i < cycle.size(); ++i) {
      if (shown == *slotOf(s, cycle[i]).picture) {
        next = cycle[(i + 1) % cycle.size()];
        break;
      }
    }
  }
  const Slot slot = slotOf(s, next);
  s.bannerClickUrl = *slot.address;
  main->bannerPicture->writePicture(*slot.picture);
}

void AdBehaviour::openBannerLink() { openAddress(m_services, m_state.bannerClickUrl); }

void AdBehaviour::openLeftAdLink() { openAddress(m_services, m_state.leftAdUrl); }

void AdBehaviour::openRightAdLink() { openAddress(m_services, m_state.rightAdUrl); }

}  // namespace velnox
