#include "net/received_chain.h"

#include "net/utf8_to_gbk.h"

namespace velnox {

namespace {

// message: the received bytes; owned: the same bytes when the caller hands them over.
//
// The bytes are not cut at their first zero byte, where the decoded text ends: every
// payload is decoded, or read as a catalogue, only up to it, a token before it is found at
// the start of the bytes exactly when the decoded text begins with it, and a token found
// again beyond it only sends the chain the decoded way.
std::vector<Effect> runChain(std::string_view message, Bytes* owned) {
  std::vector<Effect> effects;
  std::string_view working = message;
  for (const ServerToken& t : kServerTokens) {
    if (!working.starts_with(t.token)) continue;
    const std::string_view payload = working.substr(t.token.size());
    // A catalogue payload that does not begin with "$" is left to its reader to search for
    // the token inside (CatalogueTable does so in its one pass over the bytes): whatever is
    // removed there, the payload's first byte stays, so no later token can match.
    const bool readerRemovesToken = t.kind == EffectKind::CatalogueData && !payload.starts_with('$');
    if (t.kind == EffectKind::DetailText ||
        (!readerRemovesToken && payload.find(t.token) != std::string_view::npos)) {
      // The decoded working text begins with this token, and no token is a prefix of
      // another, so the tokens before it find nothing there when tokenChain tests them.
      std::vector<Effect> rest = tokenChain(utf8ToGbk(working));
      effects.insert(effects.end(), std::make_move_iterator(rest.begin()),
                     std::make_move_iterator(rest.end()));
      return effects;
    }
    Effect e{t.kind, {}, {}, {}, {}, {}};
    if (t.kind == EffectKind::CatalogueData) {
      if (owned) {
        // The received buffer itself, the token left in front of the payload.
        const size_t offset = static_cast<size_t>(payload.data() - owned->data());
        e.utf8Message = std::make_shared<const Bytes>(std::move(*owned));
        e.utf8Payload = std::string_view(*e.utf8Message).substr(offset, payload.size());
      } else {
        e.utf8Message = std::make_shared<const Bytes>(payload);
        e.utf8Payload = *e.utf8Message;
      }
    } else {
      e.payload = utf8ToGbk(payload);
      if (t.kind == EffectKind::AdList) e.adEntries = parseAdList(e.payload);
    }
    working = t.kind == EffectKind::CatalogueData ? e.utf8Payload : payload;
    effects.push_back(std::move(e));
  }
  return effects;
}

}  // namespace

std::vector<Effect> tokenChainOnUtf8(Bytes message) { return runChain(message, &message); }

std::vector<Effect> tokenChainOnUtf8(std::string_view message) { return runChain(message, nullptr); }

}  // namespace velnox
