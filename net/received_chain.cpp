#include "net/received_chain.h"

#include "net/utf8_to_gbk.h"

namespace velnox {

namespace {

// message: the received bytes; owned: the same bytes when the caller hands them over.
std::vector<Effect> runChain(std::string_view message, Bytes* owned) {
  // The decoded text ends at the first zero byte, which in UTF-8 is only ever U+0000.
  message = message.substr(0, message.find('\0'));

  std::vector<Effect> effects;
  std::string_view working = message;
  for (const ServerToken& t : kServerTokens) {
    if (!working.starts_with(t.token)) continue;
    std::string_view payload = working.substr(t.token.size());
    if (t.kind == EffectKind::DetailText || payload.find(t.token) != std::string_view::npos) {
      // The decoded working text begins with this token, and no token is a prefix of
      // another, so the tokens before it find nothing there when tokenChain tests them.
      std::vector<Effect> rest = tokenChain(utf8ToGbk(working));
      effects.insert(effects.end(), std::make_move_iterator(rest.begin()),
                     std::make_move_iterator(rest.end()));
      return effects;
    }
    Effect e{t.kind, {}, {}, {}, {}};
    if (t.kind == EffectKind::CatalogueData) {
      std::shared_ptr<Bytes> bytes;
      if (owned) {
        // The message's own buffer, moved, with what comes before the payload cut off.
        const size_t offset = static_cast<size_t>(payload.data() - owned->data());
        bytes = std::make_shared<Bytes>(std::move(*owned));
        owned = nullptr;
        bytes->resize(offset + payload.size());
        bytes->erase(0, offset);
      } else {
        bytes = std::make_shared<Bytes>(payload);
      }
      payload = *bytes;
      e.utf8Payload = std::move(bytes);
    } else {
      e.payload = utf8ToGbk(payload);
      if (t.kind == EffectKind::AdList) e.adEntries = parseAdList(e.payload);
    }
    effects.push_back(std::move(e));
    working = payload;
  }
  return effects;
}

}  // namespace

std::vector<Effect> tokenChainOnUtf8(Bytes message) { return runChain(message, &message); }

std::vector<Effect> tokenChainOnUtf8(std::string_view message) { return runChain(message, nullptr); }

}  // namespace velnox
