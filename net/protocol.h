#pragma once
// The token chain that routes a received message to its effects, and the one way a client
// message is sent. The messages' words themselves are in net/vocabulary.h.
//
// A received message is run through the seven server tokens in a fixed order on the thread
// that received it. That part is pure: it yields the ordered list of effects with their
// payloads, each decoded to GBK on the way (a catalogue stays UTF-8 until its rows are
// shown). The effects then run on the window thread, each on the owner of the windows it
// touches: those that need no picture in the message's turn, the pictures' effects once the
// download workers have fetched and decoded them (net/picture_order.h says when).
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "net/vocabulary.h"
#include "util/text.h"

namespace velnox {

class StreamClient;

// One well-formed line of an ad list: slot 1..5, its two addresses and, once fetched, the picture.
struct AdEntry {
  int slot = 0;
  Text pictureUrl;
  Text clickUrl;
  Bytes picture;
  // Slots 4 and 5 only: a later list has filled the slot since; the picture goes only to the
  // detail window opened in between, which shows the slot as it stood then.
  bool windowOnly = false;
};

struct Effect {
  EffectKind kind;
  Text payload;                    // the working text when the effect ran (DetailText: trimmed)
  std::vector<AdEntry> adEntries;  // AdList only
  Bytes cover;                     // CoverAddress only, once fetched
  // CatalogueData from tokenChainOnUtf8: the payload still in UTF-8 as received, the leading
  // token cut off but any further catalogue token still inside (payload is then empty).
  // Decoded, with those tokens removed, it is the payload tokenChain gives. utf8Payload lies
  // within the received buffer utf8Message, which whatever reads it shares, not copies.
  std::shared_ptr<const Bytes> utf8Message;
  std::string_view utf8Payload;
};

// Token removal: every occurrence of the token, scanning whole GBK characters.
Text removeToken(std::string_view text, std::string_view token);

// The token chain over a decoded (GBK) message. Pure.
std::vector<Effect> tokenChain(std::string_view text);

// The well-formed lines among the first five lines of an ad list payload.
std::vector<AdEntry> parseAdList(std::string_view payload);

// The number of lines of an ad list payload (empty lines dropped), well formed or not.
std::size_t adListLines(std::string_view payload);

// What the effects do, one interface per owner of the windows they touch. Each runs on the
// window thread, straight on its owner.
class AccountEffects {
 public:
  virtual ~AccountEffects() = default;
  virtual void showAccountHint(const Text& payload) = 0;
  virtual void applyLoginAccepted(const Text& payload) = 0;
};
class AdEffects {
 public:
  virtual ~AdEffects() = default;
  virtual void applyAdSwitches(const Text& payload) = 0;
  // An ad list in its message's turn, before any of its pictures: how many lines it has and
  // which of them are well formed. Needs no picture, so it runs at once.
  virtual void adListTurn(std::size_t /*lines*/, const std::vector<AdEntry>& /*entries*/) {}
  // The entries of one ad list with their pictures, in one step.
  virtual void applyAdList(const std::vector<AdEntry>& entries) = 0;
  // Whether a detail window waits for the picture of slot 4 or 5 that the list filling it
  // last has yet to bring.
  virtual bool windowAwaits(int /*slot*/) { return false; }
};
class CatalogueEffects {
 public:
  virtual ~CatalogueEffects() = default;
  virtual void fillCatalogue(const Text& payload) = 0;
  // A catalogue payload still in UTF-8; a list that cannot read it takes it decoded.
  virtual void fillCatalogueFromUtf8(const std::shared_ptr<const Bytes>& message, std::string_view payload);
};
// What a cover reads from the windows, taken in its message's turn: the picture may land
// much later, and then lays the page out as it stood then.
struct CoverTurn {
  std::uint64_t window = 0;  // DetailEffects::coverWindow() in that turn
  Text caption;              // the selected catalogue row's title
  int noticeHeight = 0;
  int bodyHeight = 0;
};

class DetailEffects {
 public:
  virtual ~DetailEffects() = default;
  virtual void applyDetailText(const Text& trimmedPayload) = 0;
  // A cover with its picture, read and laid out with the windows as they stand now.
  virtual void applyCoverAddress(const Text& payload, const Bytes& cover) = 0;
  // The detail window a cover would go to now: 0 when none is open, and a new number for each
  // window opened. A cover fetched later goes only to the window that was open in its turn.
  virtual std::uint64_t coverWindow() { return 1; }
  // What the cover reads, as it stands now.
  virtual CoverTurn coverTurn() { return CoverTurn{coverWindow(), {}, 0, 0}; }
  // A cover whose picture has landed, with what it read in its turn.
  virtual void applyCoverInTurn(const Text& payload, const Bytes& cover, const CoverTurn& /*turn*/) {
    applyCoverAddress(payload, cover);
  }
};

// Where each effect runs; an effect without a target is skipped.
struct EffectTargets {
  AccountEffects* account = nullptr;
  AdEffects* ads = nullptr;
  CatalogueEffects* catalogue = nullptr;
  DetailEffects* detail = nullptr;
};

void runEffects(const std::vector<Effect>& effects, const EffectTargets& targets);

// Converts the text to UTF-8 and hands it to the stream client; a refused send is lost.
void sendMessage(StreamClient& client, const Text& text);

}  // namespace velnox
