#include "net/protocol.h"

#include "net/stream_client.h"
#include "net/utf8_to_gbk.h"
#include "net/vocabulary.h"
#include "util/encoding.h"
#include "util/log.h"
#include "util/regex.h"

namespace velnox {

Text removeToken(std::string_view text, std::string_view token) {
  if (token.empty()) return Text(text);
  Text out;
  out.reserve(text.size());
  size_t copied = 0;  // text before this is in out (or was a removed token)
  size_t from = 0;    // a character start at or after copied
  size_t search = 0;
  for (;;) {
    const size_t hit = text.find(token, search);
    if (hit == std::string_view::npos) break;
    // A token never starts inside a double-byte character.
    if (!beginsCharacter(text, from, hit)) {
      search = hit + 1;
      continue;
    }
    out.append(text.substr(copied, hit - copied));
    copied = from = search = hit + token.size();
  }
  out.append(text.substr(copied));
  return out;
}

std::vector<Effect> tokenChain(std::string_view text) {
  std::vector<Effect> effects;
  // Each matched effect keeps the working text as its payload; the next token is tested on
  // the last payload, so a long message is copied once per matched token and not more.
  effects.reserve(std::size(kServerTokens));
  std::string_view working = text.substr(0, text.find('\0'));
  for (const ServerToken& t : kServerTokens) {
    if (!working.starts_with(t.token)) continue;
    Effect e{t.kind, removeToken(working, t.token), {}, {}, {}, {}};
    // Later tokens are tested on the trimmed text.
    if (t.kind == EffectKind::DetailText) e.payload = trimLineBreaks(e.payload);
    if (t.kind == EffectKind::AdList) e.adEntries = parseAdList(e.payload);
    effects.push_back(std::move(e));
    working = effects.back().payload;
  }
  return effects;
}

std::vector<AdEntry> parseAdList(std::string_view payload) {
  std::vector<AdEntry> entries;
  const TextList lines = splitNonEmpty(payload, "\r\n");
  for (size_t n = 0; n < lines.size() && n < 5; ++n) {
    const TextList fields = splitNonEmpty(lines[n], "|");
    // A line that is not exactly picture address and click address leaves its slot alone.
    if (fields.size() != 2) continue;
    entries.push_back(AdEntry{static_cast<int>(n) + 1, fields[0], fields[1], {}, false});
  }
  return entries;
}

std::size_t adListLines(std::string_view payload) {
  std::size_t lines = 0;
  while (!payload.empty()) {
    const size_t end = payload.find("\r\n");
    if (end != 0) ++lines;
    if (end == std::string_view::npos) break;
    payload.remove_prefix(end + 2);
  }
  return lines;
}

void CatalogueEffects::fillCatalogueFromUtf8(const std::shared_ptr<const Bytes>& /*message*/,
                                             std::string_view payload) {
  fillCatalogue(removeToken(utf8ToGbk(payload), serverToken(EffectKind::CatalogueData)));
}

void runEffects(const std::vector<Effect>& effects, const EffectTargets& t) {
  for (const Effect& e : effects) {
    switch (e.kind) {
      case EffectKind::AccountHint:
        if (t.account) t.account->showAccountHint(e.payload);
        break;
      case EffectKind::LoginAccepted:
        if (t.account) t.account->applyLoginAccepted(e.payload);
        break;
      case EffectKind::AdSwitches:
        if (t.ads) t.ads->applyAdSwitches(e.payload);
        break;
      case EffectKind::AdList:
        if (t.ads) {
          t.ads->adListTurn(adListLines(e.payload), e.adEntries);
          t.ads->applyAdList(e.adEntries);
        }
        break;
      case EffectKind::CatalogueData:
        if (t.catalogue) {
          if (e.utf8Message)
            t.catalogue->fillCatalogueFromUtf8(e.utf8Message, e.utf8Payload);
          else
            t.catalogue->fillCatalogue(e.payload);
        }
        break;
      case EffectKind::DetailText:
        if (t.detail) t.detail->applyDetailText(e.payload);
        break;
      case EffectKind::CoverAddress:
        if (t.detail) t.detail->applyCoverAddress(e.payload, e.cover);
        break;
    }
  }
}

void sendMessage(StreamClient& client, const Text& text) {
  std::string bytes = toUtf8(text);
  VELNOX_LOG(Net, "send " << leadingToken(text) << ", " << bytes.size() << " bytes");
  (void)client.send(std::move(bytes));
}

}  // namespace velnox
