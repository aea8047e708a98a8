/*
 * Keeps one process-wide sink. A null sink turns every category off, and write escapes control
 * bytes and cuts each line before handing it to the sink.
 */
#include "util/log.h"

#include <algorithm>
#include <string>

namespace velnox::log {

namespace {
std::atomic<Sink> g_sink{nullptr};
}  // namespace

void setSink(Sink sink) {
  g_sink.store(sink);
  if (sink == nullptr) {
    for (std::atomic<bool>& flag : detail::enabledFlags) flag.store(false, std::memory_order_relaxed);
  }
}

void setEnabled(Category category, bool on) {
  // Refused without a sink, so enabled() stays false and no line gets formatted only to be
  // dropped.
  if (on && g_sink.load() == nullptr) return;
  detail::enabledFlags[static_cast<int>(category)].store(on, std::memory_order_relaxed);
}

void write(Category category, std::string_view line) {
  const Sink sink = g_sink.load();
  if (sink == nullptr) return;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string clean;
  // Reserves room for the cut length plus "...". Escapes take four bytes each, so the string can
  // still grow past this.
  clean.reserve(std::min(line.size(), kMaxLineBytes) + 3);
  for (const char c : line) {
    if (clean.size() >= kMaxLineBytes) {
      clean += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      clean += "\\x";
      clean += kHex[byte >> 4];
      clean += kHex[byte & 0xF];
    } else {
      clean += c;
    }
  }
  sink(category, clean);
}

}  // namespace velnox::log
