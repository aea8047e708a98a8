// A received message taken the way the connection takes it (the token chain on the UTF-8
// bytes, a catalogue read from the received buffer) against the whole message decoded first:
// the effects, payloads and catalogue cells must be the same. A difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/catalogue_logic.h"
#include "net/protocol.h"
#include "net/received_chain.h"
#include "util/encoding.h"

namespace {

void check(bool same) {
  if (!same) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velnox;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Until fromUtf8 replaces the tag characters (F3 A0 80 80 to F3 A0 81 BF) instead of
  // letting iconv drop them, the two ways differ there by design.
  static const bool tagsReplaced = fromUtf8("\xF3\xA0\x80\x81") == "?";
  if (!tagsReplaced && bytes.find("\xF3\xA0") != std::string_view::npos) return 0;

  const LocalDateTime now{2026, 12, 11, 12, 0, 0};
  const auto plain = tokenChain(fromUtf8(bytes));
  const auto fast = tokenChainOnUtf8(Bytes(bytes));
  check(fast.size() == plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    check(fast[i].kind == plain[i].kind);
    const Text payload = fast[i].utf8Message ? removeToken(fromUtf8(fast[i].utf8Payload),
                                                           serverToken(EffectKind::CatalogueData))
                                             : fast[i].payload;
    check(payload == plain[i].payload);
    check(fast[i].adEntries.size() == plain[i].adEntries.size());
    if (plain[i].kind != EffectKind::CatalogueData) continue;
    const CatalogueTable expected(plain[i].payload, now);
    const CatalogueTable table = fast[i].utf8Message
                                     ? CatalogueTable::fromUtf8(fast[i].utf8Message, fast[i].utf8Payload, now)
                                     : CatalogueTable(fast[i].payload, now);
    check(table.size() == expected.size());
    for (size_t r = 0; r < expected.size(); ++r) check(table.row(r) == expected.row(r));
  }
  return 0;
}
