#pragma once
// The token chain run on a received message as the stream client delivered it, in UTF-8.
//
// The server tokens are ASCII, and in UTF-8 an ASCII byte is never part of a longer
// sequence; decoding turns it into the same byte, and every other sequence into at least
// one byte that belongs to no token ("?" included). So the received bytes begin with a token
// exactly when the decoded text does, and decoding is local to each character, so removing
// that leading token from the bytes and decoding the rest gives the decoded text without it.
// While the chain only takes leading tokens away it therefore runs on the bytes and decodes
// each payload afterwards; a catalogue payload stays UTF-8, to be decoded one cell at a time
// when shown (CatalogueTable::fromUtf8), which also removes any catalogue token inside it.
// The effects are exactly those of tokenChain over the decoded message.
//
// From a token on where that would not hold, the rest of the chain runs on the decoded text:
// - a token that occurs again inside its own payload: removing it joins the bytes on either
//   side, where a sequence cut in two would decode differently once joined; and the decoded
//   text's character walk, unlike the bytes, may not find it (after a euro sign, which code
//   page 936 writes as the single byte 0x80, the walk takes the next byte as its second
//   half);
// - the detail text, whose payload is trimmed as a decoded text before the tokens after it
//   are tested.
#include <string>
#include <string_view>
#include <vector>

#include "net/protocol.h"

namespace velnox {

// The message is taken over: a catalogue payload keeps its bytes instead of a copy.
std::vector<Effect> tokenChainOnUtf8(Bytes message);
std::vector<Effect> tokenChainOnUtf8(std::string_view message);

}  // namespace velnox
