#pragma once
// HTTP over libcurl: the general request engine and the plain picture download.
// Both verify certificates (system CA store, host name checked), give up after 10 s
// without connecting, below 1 KiB/s for 30 s or after 300 s in all, and count a body over
// 32 MiB as nothing. A transfer that is cut or ends at one of those bounds gives what
// arrived before, as any read that fails. Both can be abandoned at any moment.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/text.h"

namespace velnox {

// Where a system keeps its CA certificates. Distributions differ: Debian's folder holds one
// file per certificate under its subject hash beside a bundle, Fedora's holds only a bundle,
// some have no folder at all and keep a bundle elsewhere.
struct SystemCaStore {
  // A folder of CA certificates; used when it holds entries named by subject hash (as
  // "openssl rehash" names them).
  std::string directory;
  // Bundle files (PEM), tried in order when the folder has no such entries; the first that
  // exists is used.
  std::vector<std::string> bundles;
};

// The places Linux distributions use: the hashed folder, then their bundles.
const SystemCaStore& defaultSystemCaStore();

// How one transfer is made, beside what is asked for.
struct TransferOptions {
  // A CA file (PEM) to verify servers against, alone: the system's certificates are then not
  // trusted. Empty: the system store. The shipped program always uses the system store.
  std::string caFile{};
  // Without a caFile: where the system's certificates are looked for; null means
  // defaultSystemCaStore(). With neither a hashed folder nor a bundle there, every secure
  // transfer is refused: a server is never accepted unverified.
  const SystemCaStore* systemStore = nullptr;
  // Once this becomes true the transfer is abandoned within about a tenth of a second,
  // whatever it is doing (resolving a host name, connecting, waiting for an answer,
  // reading), and gives nothing. A host name still being resolved is not waited for.
  const std::atomic<bool>* cancel = nullptr;
};
using DownloadOptions = TransferOptions;

// Every parameter but url is optional; the engine knows which ones were supplied.
struct HttpRequestParams {
  Text url;
  std::optional<int32_t> method;
  std::optional<Text> bodyText;
  Text* cookies = nullptr;          // in and out; supplied when not null
  Text* receivedCookies = nullptr;  // out
  std::optional<Text> extraHeaders;
  Text* responseHeaders = nullptr;  // out
  std::optional<bool> noRedirect;
  Bytes* bodyBytes = nullptr;  // in and out
  std::optional<Text> proxy;
  std::optional<bool> updateCookies;
  std::optional<bool> completeHeaders;
  std::optional<bool> normalizeNames;
  TransferOptions transfer;
};

// One blocking request; the response body, or empty bytes when nothing could be fetched.
// How the engine keeps its promises on libcurl:
// - Every request goes to the server (no cache). Redirects are followed (at most 10, also
//   between HTTP and HTTPS) unless noRedirect; responseHeaders is then the final response's
//   block: its status line and header lines, CR LF after every line, and the empty line
//   that ends them. Trailers of a chunked body never join it, and the cookies they set are
//   not taken.
// - Exactly the composed header lines are sent, plus Host and the user agent (and
//   Content-Length for a body); a "User-Agent:" line in them is the one sent.
// - With cookies supplied, the caller's cookie text is the only cookie store. Without,
//   a store lives for this one call (a cookie set by a redirect hop goes with the next);
//   nothing is kept between calls.
// - A proxy serves every hop of a secure request (a secure hop tunnelled with CONNECT) but
//   only the plain-HTTP hops of a plain request: a plain request redirected to HTTPS goes
//   there direct. The caller's header lines go to the server only. No proxy: a direct
//   connection, also when the environment names one.
// - Failures are quiet: an address without a usable host or port makes no request and
//   writes no output. A transfer cut after its headers (a close, a reset, a chunked body
//   cut short, a time-out) gives the body read so far; a body over the limit or an
//   abandoned transfer gives an empty one. A transfer that ends before the final
//   response's headers are complete, over a limit or abandoned gives no header block and
//   no received cookie. The header and cookie outputs are written either way (the caller's
//   cookies then merged with none).
// - HEAD, as every verb but GET, sends its body (bodyBytes, filled from bodyText), and
//   reads no response body whatever the response announces.
Bytes HttpRequest(const HttpRequestParams& params);

// The whole body of a plain GET as bytes; empty when nothing could be fetched.
// The status is not examined; redirects are followed; only http and https addresses are
// fetched (no scheme means http); proxies named in the environment are not used.
// An object rather than a function, so that its name alone still hands it on wherever a
// downloader of one address is wanted.
struct DownloadBytes {
  Bytes operator()(const std::string& url, const DownloadOptions& options = {}) const;
};
inline constexpr DownloadBytes downloadBytes{};

}  // namespace velnox
