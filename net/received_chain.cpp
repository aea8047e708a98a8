#include "net/received_chain.h"

#include "net/utf8_to_gbk.h"

namespace velnox {

std::vector<Effect> tokenChainOnUtf8(std::string_view message) {
  // The decoded text ends at the first zero byte, which in UTF-8 is only ever U+0000.
  message = message.substr(0, message.find('\0'));

  std::vector<Effect> effects;
  std::string_view working = message;
  for (const ServerToken& t : kServerTokens) {
    if (!working.starts_with(t.token)) continue;
    const std::string_view payload = working.substr(t.token.size());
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
      e.utf8Payload = Bytes(payload);
    } else {
      e.payload = utf8ToGbk(payload);
      if (t.kind == EffectKind::AdList) e.adEntries = parseAdList(e.payload);
    }
    effects.push_back(std::move(e));
    working = payload;
  }
  return effects;
}

}  // namespace velnox
