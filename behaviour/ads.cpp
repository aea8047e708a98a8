#include "behaviour/ads.h"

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

void AdBehaviour::applyAdList(const std::vector<AdEntry>& entries) {
  noteWindowTask("ad list applied");
  AppState& s = m_state;
  for (const AdEntry& entry : entries) {
    const Slot slot = slotOf(s, entry.slot);
    if (!slot.picture) continue;
    s.adEntryPictureUrl = entry.pictureUrl;
    s.adEntryClickUrl = entry.clickUrl;
    *slot.picture = entry.picture;
    *slot.address = s.adEntryClickUrl;
    if (entry.slot == 1) {
      if (MainWindow* main = m_windows.mainWindow()) main->bannerPicture->writePicture(s.bannerImageA);
      s.bannerClickUrl = s.bannerUrlA;
    }
  }
}

void AdBehaviour::rotateBanner() {
  noteWindowTask("banner rotated");
  MainWindow* main = m_windows.mainWindow();
  if (!main) return;
  AppState& s = m_state;
  // The picture on show is the rotation's only state; equal bytes count as the same picture.
  const Bytes& shown = main->bannerPicture->readPicture();
  const Bytes* next = &s.bannerImageA;
  const Text* address = &s.bannerUrlA;
  if (shown == s.bannerImageA) {
    next = &s.bannerImageB;
    address = &s.bannerUrlB;
  } else if (shown == s.bannerImageB) {
    next = &s.bannerImageC;
    address = &s.bannerUrlC;
  }
  s.bannerClickUrl = *address;
  main->bannerPicture->writePicture(*next);
}

void AdBehaviour::openBannerLink() { openAddress(m_services, m_state.bannerClickUrl); }

void AdBehaviour::openLeftAdLink() { openAddress(m_services, m_state.leftAdUrl); }

void AdBehaviour::openRightAdLink() { openAddress(m_services, m_state.rightAdUrl); }

}  // namespace velnox
