#include "core/update_check.h"

#include <system_error>
#include <utility>

#include "core/feed_reader.h"
#include "util/encoding.h"

namespace velnox {

namespace {

const Text kVersionLabel = "\xB0\xE6\xB1\xBE\xBA\xC5\xA3\xBA";  // 版本号：

std::future<TextList> readInBackground(Text address, std::string caFile) {
  auto read = [address = std::move(address), caFile = std::move(caFile)] {
    TextList items;
    readFeedItems(address, items, caFile);
    return items;
  };
  try {
    return std::async(std::launch::async, read);
  } catch (const std::system_error&) {
    // No thread to be had: the document is then read when its items are asked for.
    return std::async(std::launch::deferred, read);
  }
}

}  // namespace

StartupFeeds startFeedReads(const Config& config) {
  // Each read blocks for as long as its server takes; side by side, start-up waits for the
  // slower of the two documents instead of both one after the other.
  return StartupFeeds{readInBackground(fromUtf8(config.updateFeedAddress), config.caFile),
                      readInBackground(fromUtf8(config.noticeFeedAddress), config.caFile)};
}

double versionNumber(std::string_view version) { return toNumber(replace(version, ".", "", true)); }

bool isNewerVersion(std::string_view published, std::string_view own) {
  return versionNumber(published) > versionNumber(own);
}

Text updateNoticeText(const TextList& items) {
  Text text = kVersionLabel;
  for (size_t k = 0; k + 1 < items.size(); ++k) text = concat({text, items[k], "\r\n"});
  return text;
}

}  // namespace velnox
