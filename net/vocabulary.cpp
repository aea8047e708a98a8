/*
 * Builds each client and server message by joining its token with its fields, and reads client
 * messages back by testing their prefixes against the token tables; accountFields then splits an
 * account payload into its fields.
 */
#include "net/vocabulary.h"

namespace velnox {

Text helloRequest(std::string_view machineId) {
  // The product name and the fingerprint follow each other with no separator between them.
  return concat({clientToken(ClientKind::Hello), kProductShortName, machineId});
}

Text loginRequest(std::string_view account, std::string_view password) {
  // The client joins the fields with the GBK separator; the server later splits the received UTF-8
  // text with the UTF-8 one.
  return concat({clientToken(ClientKind::LoginRequest), account, kAccountSeparator, password});
}

Text signupRequest(std::string_view account, std::string_view password, std::string_view code) {
  return concat({clientToken(ClientKind::SignupRequest), account, kAccountSeparator, password,
                 kAccountSeparator, code});
}

Text catalogueRequest() { return Text(clientToken(ClientKind::CatalogueRequest)); }

Text detailRequest(std::string_view title) { return concat({clientToken(ClientKind::DetailRequest), title}); }

std::string serverMessage(EffectKind kind, std::string_view payload) {
  return concat({serverToken(kind), payload});
}

std::optional<ClientMessage> recogniseClientMessage(std::string_view message) {
  for (const ClientToken& t : kClientTokens) {
    // The payload views the caller's message, so it lives only as long as that text does.
    if (message.starts_with(t.token)) return ClientMessage{t.kind, message.substr(t.token.size())};
  }
  return std::nullopt;
}

std::string_view leadingToken(std::string_view message) {
  for (const ServerToken& t : kServerTokens) {
    if (message.starts_with(t.token)) return t.token;
  }
  for (const ClientToken& t : kClientTokens) {
    if (message.starts_with(t.token)) return t.token;
  }
  return "(no token)";
}

std::vector<std::string_view> accountFields(std::string_view payload, std::size_t count,
                                            std::string_view separator) {
  std::vector<std::string_view> fields;
  // At most count - 1 splits happen and one field is always pushed: "a罸b罸c" with count 2 gives "a"
  // and "b罸c", while count 0 or 1, or an empty payload, gives the whole payload as the only field.
  while (fields.size() + 1 < count) {
    const std::size_t at = payload.find(separator);
    if (at == std::string_view::npos) break;
    fields.push_back(payload.substr(0, at));
    payload.remove_prefix(at + separator.size());
  }
  fields.push_back(payload);
  return fields;
}

}  // namespace velnox
