#pragma once
// The words of the server link, in one place: the server's tokens in the order the
// dispatcher tests them, the client's tokens, and the builders of every message. The client,
// the demo server, the soak driver and the tests build and recognise messages only through
// this header, so no end can spell a token its own way.
//
// A message is a text that begins with its token; the payload is the byte after it onwards.
// Client tokens are framed by percent signs, server tokens by dollar signs; all are
// case-sensitive ASCII, so a token has the same bytes in GBK and in UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace velnox {

// What a server message makes the client do.
enum class EffectKind {
  AccountHint,    // the account window's hint line
  LoginAccepted,  // the log-in button takes the payload as its caption
  AdSwitches,     // banner, side pictures, log-in button shown
  AdList,         // the five ad slots
  CatalogueData,  // the catalogue list
  DetailText,     // the body of the detail window
  CoverAddress,   // the cover picture of the detail window
};

struct ServerToken {
  EffectKind kind;
  std::string_view token;
};

// The one list of server tokens, in the order the dispatcher tests them. Append-only.
inline constexpr ServerToken kServerTokens[] = {
    {EffectKind::AccountHint, "$yhts$"},    {EffectKind::LoginAccepted, "$yhdr$"},
    {EffectKind::AdSwitches, "$ov_pz$"},    {EffectKind::AdList, "$ov_gg$"},
    {EffectKind::CatalogueData, "$ov_ml$"}, {EffectKind::DetailText, "$ov_dz$"},
    {EffectKind::CoverAddress, "$ov_tp$"},
};

// What a client message asks of the server.
enum class ClientKind {
  Hello,             // product name and machine fingerprint, first on every connection
  LoginRequest,      // account, separator, password
  SignupRequest,     // account, separator, password, separator, sign-up code
  CatalogueRequest,  // nothing after the token
  DetailRequest,     // the title of a catalogue row
};

struct ClientToken {
  ClientKind kind;
  std::string_view token;
};

// No client token is the start of another, so the first that matches is the only one.
inline constexpr ClientToken kClientTokens[] = {
    {ClientKind::Hello, "%yhid%"},          {ClientKind::LoginRequest, "%yhdr%"},
    {ClientKind::SignupRequest, "%yhjr%"},  {ClientKind::CatalogueRequest, "%ov_xml%"},
    {ClientKind::DetailRequest, "%ov_mc%"},
};

// The account messages' field separator "罸": GBK as the client builds the message, UTF-8 as
// it travels and as the server reads it.
inline constexpr std::string_view kAccountSeparator = "\xC1\x55";
inline constexpr std::string_view kAccountSeparatorUtf8 = "\xE7\xBD\xB8";

// The product's short name, which the hello message carries before the fingerprint.
inline constexpr std::string_view kProductShortName = "Orvale";

constexpr std::string_view serverToken(EffectKind kind) {
  for (const ServerToken& t : kServerTokens) {
    if (t.kind == kind) return t.token;
  }
  return {};
}

constexpr std::string_view clientToken(ClientKind kind) {
  for (const ClientToken& t : kClientTokens) {
    if (t.kind == kind) return t.token;
  }
  return {};
}

// --- Client messages, as GBK texts (the account fields as the user typed them) ---

Text helloRequest(std::string_view machineId);
Text loginRequest(std::string_view account, std::string_view password);
Text signupRequest(std::string_view account, std::string_view password, std::string_view code);
Text catalogueRequest();
Text detailRequest(std::string_view title);

// --- Server messages ---

// The token of `kind` followed by the payload.
std::string serverMessage(EffectKind kind, std::string_view payload = {});

// --- Recognising client messages (the server's side) ---

struct ClientMessage {
  ClientKind kind;
  std::string_view payload;  // everything after the token
};

// The kind of a client message by its leading token; nothing when no token leads.
std::optional<ClientMessage> recogniseClientMessage(std::string_view message);

// The server or client token a message begins with, or "(no token)". Diagnostics name a
// message by this and its size, never by its text.
std::string_view leadingToken(std::string_view message);

// The fields of an account message's payload, split at the separator into at most `count`
// (the last takes the rest); an absent field is missing from the list, not empty.
std::vector<std::string_view> accountFields(std::string_view payload, std::size_t count,
                                            std::string_view separator = kAccountSeparatorUtf8);

}  // namespace velnox
