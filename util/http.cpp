#include "util/http.h"

#include <curl/curl.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/limits.h"
#include "util/log.h"
#include "util/url.h"

namespace velnox {

namespace {

constexpr std::string_view kDefaultUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr std::array<std::string_view, 8> kMethods = {"GET",     "POST",   "HEAD",  "PUT",
                                                      "OPTIONS", "DELETE", "TRACE", "CONNECT"};
constexpr int32_t kPost = 1;
constexpr int32_t kHead = 2;

// What the network may make us hold: a body over kMaxFetchedBytes counts as nothing
// fetched, and a header block over 1 MiB ends the transfer the same way.
constexpr size_t kMaxBodyBytes = kMaxFetchedBytes;
constexpr size_t kMaxHeaderBytes = size_t{1} << 20;

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "5ed36f99.0": the name OpenSSL looks a CA certificate up by, its subject hash and a number.
bool isHashName(std::string_view name) {
  if (name.size() < 10 || name[8] != '.') return false;
  for (size_t i = 0; i < 8; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  for (size_t i = 9; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

bool holdsHashedEntries(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (isHashName(entry->d_name)) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// What a secure transfer trusts: a hashed folder or a bundle file; neither, nothing at all.
struct CaChoice {
  std::string directory;
  std::string bundle;
};

// The folder when it is hashed: OpenSSL then reads only the certificates a chain needs,
// where a bundle is read and parsed whole, every one of its certificates, on every request.
CaChoice chooseCa(const SystemCaStore& store) {
  if (!store.directory.empty() && holdsHashedEntries(store.directory)) return {store.directory, {}};
  for (const std::string& bundle : store.bundles) {
    if (isRegularFile(bundle)) return {{}, bundle};
  }
  return {};
}

// This machine's layout does not change while the program runs: it is looked at once.
const CaChoice& systemCaChoice() {
  static const CaChoice choice = chooseCa(defaultSystemCaStore());
  return choice;
}

// The most one transfer may take, all its redirect hops together.
constexpr std::chrono::milliseconds kTotalTime{300'000};

// How often a transfer looks at its cancellation flag while nothing happens on its sockets.
constexpr int kCancelCheckMs = 100;

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiFree {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using CurlPtr = std::unique_ptr<CURL, CurlFree>;
using ListPtr = std::unique_ptr<curl_slist, ListFree>;
using MultiPtr = std::unique_ptr<CURLM, MultiFree>;

CurlPtr newHandle() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlPtr(curl_easy_init());
}

struct Transfer {
  Bytes body;
  Text headerBlock;  // the current response's status line and header lines
  // Where the header block stands: a response's status line is awaited (at the start and
  // after an interim 1xx response), its lines are arriving, or its empty line has come.
  // Lines after that are trailers of a chunked body: they never join the block.
  enum class Headers { AwaitingStatus, Arriving, Complete } headers = Headers::AwaitingStatus;
  bool informational = false;  // the response being read is a 1xx
  size_t headerBytes = 0;      // of the response being read, its trailers included
  // curl follows the redirects itself (the download): a status line after a complete block
  // begins the next hop's response. The request engine follows them hop by hop instead, so
  // for it nothing after the block is ever a response of its own.
  bool curlFollows = false;
  // HEAD: the transfer ends with the headers of a final response. Its body, if it carries
  // one, is sent, and a response to HEAD has none whatever its Content-Length says.
  bool endAtHeaders = false;
  bool endedAtHeaders = false;
  bool overLimit = false;

  // For the next hop of a redirect: nothing of this response is kept.
  void restart() {
    body.clear();
    headerBlock.clear();
    headers = Headers::AwaitingStatus;
    informational = false;
    headerBytes = 0;
    endedAtHeaders = false;
  }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (transfer->body.size() + n > kMaxBodyBytes) {
    transfer->overLimit = true;
    return 0;  // anything but n ends the transfer
  }
  transfer->body.append(data, n);
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (transfer->headers == Transfer::Headers::Complete && transfer->curlFollows &&
      line.starts_with("HTTP/")) {
    transfer->headers = Transfer::Headers::AwaitingStatus;
  }
  if (transfer->headers == Transfer::Headers::AwaitingStatus) {
    // An interim 100 Continue is followed by the final response: only that one's block is kept.
    transfer->headerBlock.clear();
    transfer->headerBytes = 0;
    transfer->headers = Transfer::Headers::Arriving;
    const size_t space = line.find(' ');
    transfer->informational = space != std::string_view::npos && line.substr(space + 1).starts_with('1');
  }
  // Trailers count toward the limit too, though they never join the block.
  transfer->headerBytes += n;
  if (transfer->headerBytes > kMaxHeaderBytes) {
    transfer->overLimit = true;
    return 0;
  }
  if (transfer->headers == Transfer::Headers::Complete) return n;  // a trailer
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  transfer->headerBlock += line;
  transfer->headerBlock += "\r\n";
  if (line.empty()) {
    if (transfer->informational) {
      transfer->headers = Transfer::Headers::AwaitingStatus;
    } else {
      transfer->headers = Transfer::Headers::Complete;
      if (transfer->endAtHeaders) {
        transfer->endedAtHeaders = true;
        return 0;
      }
    }
  }
  return n;
}

// Bounds and certificate checks shared by the request engine and the download.
void setCommonOptions(CURL* curl, Transfer& transfer, const TransferOptions& options) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  // "No progress" means under 1 KiB/s for 30 s: with a limit of 1 byte/s a server that
  // drips a byte now and then would hold start-up (or the message behind a picture) for
  // ever. The overall cap bounds a drip just above that rate.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(kTotalTime.count()));
  // An abandoned transfer must not wait for a host name resolution still under way: the
  // resolver thread is left to finish on its own.
  curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 64L * 1024);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl's own defaults (a bundle and a folder of the build machine's layout) are always
  // replaced: a configured CA file is trusted alone, and a system without certificates
  // leaves nothing to trust, so that a secure transfer fails instead of going unverified.
  CaChoice own;
  if (!options.caFile.empty()) {
    own.bundle = options.caFile;
  } else if (options.systemStore != nullptr) {
    own = chooseCa(*options.systemStore);
  }
  const CaChoice& ca = options.caFile.empty() && options.systemStore == nullptr ? systemCaChoice() : own;
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.bundle.empty() ? nullptr : ca.bundle.c_str());
  curl_easy_setopt(curl, CURLOPT_CAPATH, ca.directory.empty() ? nullptr : ca.directory.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

bool cancelled(const TransferOptions& options) {
  return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
}

// Runs the transfer to its end, or until it is abandoned. The transfer is driven here
// rather than by curl_easy_perform so that the flag is looked at every tenth of a second
// also while nothing arrives: curl calls its progress function as rarely as once a
// second when a transfer is quiet, and not at all while a host name is being resolved.
CURLcode perform(CURL* curl, const TransferOptions& options, bool& abandoned) {
  abandoned = false;
  MultiPtr multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  int running = 1;
  while (running > 0) {
    if (cancelled(options)) {
      abandoned = true;
      break;
    }
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, kCancelCheckMs, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == curl) result = message->data.result;
  }
  curl_multi_remove_handle(multi.get(), curl);
  return result;
}

// The body of a transfer that has ended. A cut, a reset or a time-out after the headers
// leaves what arrived before it as the body, as any read that fails; a body over the
// limit, or a transfer that was abandoned, gives nothing.
// One line per transfer: where it went in the end, its status, size, time and outcome.
void logTransfer(CURL* curl, const Transfer& transfer, CURLcode result, bool abandoned) {
  char* address = nullptr;
  long status = 0;
  long redirects = 0;
  curl_off_t micros = 0;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &address);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
  curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &micros);
  const char* outcome = "ok";
  if (abandoned) {
    outcome = "abandoned";
  } else if (transfer.overLimit || result == CURLE_FILESIZE_EXCEEDED) {
    outcome = "refused: over the size limit, counted as nothing";
  } else if (result == CURLE_UNSUPPORTED_PROTOCOL) {
    outcome = "refused: not an http or https address";
  } else if (result != CURLE_OK) {
    outcome = curl_easy_strerror(result);
  }
  const std::string via = redirects > 0 ? " (after " + std::to_string(redirects) + " redirects)" : "";
  VELNOX_LOG(Http, "fetch " << (address != nullptr ? address : "?") << via << ": status " << status << ", "
                            << transfer.body.size() << " bytes, " << micros / 1000 << " ms, " << outcome);
}

// Runs one transfer to its end and settles what it leaves: a transfer over a limit or
// abandoned keeps no body, and one that did not get the complete headers of a final
// response, or over a limit, keeps no header block, so no cookie is taken from it. True when
// the transfer counts as nothing fetched.
bool run(CURL* curl, Transfer& transfer, const TransferOptions& options, CURLcode& result) {
  bool abandoned = false;
  result = perform(curl, options, abandoned);
  if (transfer.endedAtHeaders && result == CURLE_WRITE_ERROR) result = CURLE_OK;
  if (log::enabled(log::Category::Http)) logTransfer(curl, transfer, result, abandoned);
  const bool nothing = abandoned || transfer.overLimit || result == CURLE_FILESIZE_EXCEEDED;
  if (nothing) transfer.body.clear();
  if (nothing || transfer.headers != Transfer::Headers::Complete) transfer.headerBlock.clear();
  return nothing;
}

// A host curl can be handed without reading more into it than a name or an address.
bool isPlainHost(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Text userAgentFor(const Text& headers) {
  if (find(headers, "User-Agent:", 1, true) == -1) return Text(kDefaultUserAgent);
  Text agent = trim(textBetween(headers + "\r\n", "User-Agent:", "\r\n"));
  if (agent.empty()) agent = textAfterColon(headers);
  // The fallback can reach past the end of a line; a line break must never reach the wire.
  const size_t lineEnd = agent.find_first_of("\r\n");
  if (lineEnd != Text::npos) agent.resize(lineEnd);
  return agent;
}

// The header name of a composed line, as curl reads it (up to ":" or ";").
std::string_view headerName(std::string_view line) {
  const size_t end = line.find_first_of(":;");
  std::string_view name = line.substr(0, end);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && toLower(a) == toLower(b);
}

// Turns the composed header text into curl's list: exactly these lines are sent, and
// curl's own Accept, Expect, Content-Type and Pragma lines are removed unless the text
// holds a line of that name.
ListPtr headerList(const Text& headers) {
  curl_slist* list = nullptr;
  std::vector<std::string_view> names;
  size_t at = 0;
  while (at <= headers.size()) {
    size_t end = headers.find_first_of("\r\n", at);
    if (end == Text::npos) end = headers.size();
    std::string_view line(headers.data() + at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    Text entry(line);
    const size_t colon = entry.find(':');
    if (colon != Text::npos && entry.find_first_not_of(' ', colon + 1) == Text::npos) {
      // "Name:" alone tells curl to drop a header; "Name;" sends it with an empty value.
      entry.resize(colon);
      entry += ';';
    }
    names.push_back(headerName(line));
    curl_slist* grown = curl_slist_append(list, entry.c_str());
    if (grown == nullptr) break;
    list = grown;
  }
  for (std::string_view own : {"Accept", "Expect", "Content-Type", "Pragma"}) {
    bool present = false;
    for (std::string_view name : names) present = present || sameName(name, own);
    if (present) continue;
    const std::string removal = std::string(own) + ":";
    curl_slist* grown = curl_slist_append(list, removal.c_str());
    if (grown != nullptr) list = grown;
  }
  return ListPtr(list);
}

Text receivedCookiesOf(const Text& headerBlock) {
  Text received;
  for (const Text& line : split(headerBlock, "\r\n")) {
    if (textBefore(line, ": ") != "Set-Cookie") continue;
    if (find(line, ";") == -1) {
      received += trim(replace(line, "Set-Cookie:", "", false));
    } else {
      // name=value only; the cookie's attributes are not kept
      received += trim(textBetween(line, "Set-Cookie:", ";"));
    }
    received += "; ";
  }
  return left(received, length(received) - 2);
}

// The steps of one request, in order.

// The caller's header lines, their names put into canonical case unless told otherwise.
Text callerHeaders(const HttpRequestParams& params) {
  Text headers = params.extraHeaders.value_or(Text());
  if (params.normalizeNames.value_or(true)) headers = normalizeHeaderNames(headers);
  return headers;
}

// An index into the method table; one outside it means GET.
int32_t methodIndex(const HttpRequestParams& params) {
  const int32_t method = params.method.value_or(0);
  return method < 0 || method > 7 ? 0 : method;
}

bool isSecure(const Text& url) { return toLower(left(url, 8)) == "https://"; }

// The address curl is handed: the connection goes to urlHost at urlPort and asks for
// urlPath, whatever else the address holds. Empty when it names no usable host or port.
Text connectionTarget(const Text& url, bool secure) {
  const Text host = urlHost(url);
  int32_t port = urlPort(url);
  if (port == 0) port = secure ? 443 : 80;
  if (!isPlainHost(host) || port < 0 || port > 65535) return {};
  return concat({secure ? "https://" : "http://", host, ":", toText(port), urlPath(url)});
}

// Adds the standard lines the caller left out, then the cookie line.
Text completedHeaders(Text headers, const HttpRequestParams& params, int32_t method) {
  if (params.completeHeaders.value_or(true)) {
    if (headers.empty()) headers = "Accept: */*";
    if (find(headers, "Accept:", 1, true) == -1) headers += "\r\nAccept: */*";
    if (find(headers, "Referer:", 1, true) == -1) headers += "\r\nReferer: " + params.url;
    if (find(headers, "Accept-Language:", 1, true) == -1) headers += "\r\nAccept-Language: zh-cn";
    if (method == kPost && find(headers, "Content-Type:", 1, true) == -1) {
      headers += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
  }
  if (params.cookies != nullptr && !params.cookies->empty()) {
    headers += find(*params.cookies, "Cookie:") != -1 ? "\r\n" : "\r\nCookie: ";
    headers += *params.cookies;
  }
  return headers;
}

// Every verb but GET carries a body, of length 0 when there is none; bodyBytes, when empty,
// takes the bytes of bodyText and keeps them. Null for GET.
const Bytes* requestBody(const HttpRequestParams& params, int32_t method, Bytes& ownBody) {
  if (method == 0) return nullptr;
  if (params.bodyBytes == nullptr) {
    ownBody = params.bodyText.value_or(Text());
    return &ownBody;
  }
  if (params.bodyBytes->empty()) *params.bodyBytes = params.bodyText.value_or(Text());
  return params.bodyBytes;
}

void setMethodAndBody(CURL* curl, Transfer& transfer, int32_t method, const Bytes* body) {
  transfer.endAtHeaders = method == kHead;
  if (method == 0) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    return;
  }
  // HEAD too goes out with its body, as every verb but GET; the transfer then ends with the
  // response's headers (Transfer::endAtHeaders).
  if (method == kPost) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, kMethods[static_cast<size_t>(method)].data());
  }
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
}

// The cookie store, as the caller's switches ask.
void setCookieStore(CURL* curl, const HttpRequestParams& params) {
  // With the caller's cookies, the caller's cookie text is the only cookie store. Without
  // them, a store lives for this call alone (in the handle, across the hops of a redirect),
  // so that a cookie set by one redirect hop goes with the next; nothing is kept between calls.
  if (params.cookies == nullptr) curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
}

// The proxy of one hop. An empty proxy text means a direct connection, whatever the
// environment says. Given a proxy, a secure request goes through it on every hop (a plain
// hop as an HTTP proxy request, a secure one tunnelled with CONNECT); a plain request's
// proxy serves HTTP only, so a hop of it to HTTPS goes direct.
void setProxy(CURL* curl, const Text& proxy, bool secureRequest, bool secureHop) {
  const bool direct = proxy.empty() || (!secureRequest && secureHop);
  curl_easy_setopt(curl, CURLOPT_PROXY, direct ? "" : proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, direct ? nullptr : "");
}

// Where a redirect response sends the next hop; empty when it is not followed. At most
// kMaxRedirects hops are followed, only to http and https addresses.
constexpr int kMaxRedirects = 10;
Text redirectTarget(CURL* curl, int hopsSoFar) {
  long status = 0;
  char* next = nullptr;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
  if (status < 300 || status > 399 || next == nullptr || hopsSoFar >= kMaxRedirects) return {};
  const Text target(next);
  const Text scheme = toLower(left(target, 8));
  if (!scheme.starts_with("http://") && scheme != "https://") return {};
  return target;
}

// The verb of the hop after a redirect with this status: as browsers do, 303 turns every verb
// but HEAD into a GET without a body, and 301 and 302 turn a POST into one.
int32_t methodAfterRedirect(CURL* curl, int32_t method) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status == 303 && method != kHead) return 0;
  if ((status == 301 || status == 302) && method == kPost) return 0;
  return method;
}

// The response header block, the cookies it set and, when asked, the merged cookie text.
void writeOutputs(const HttpRequestParams& params, const Text& headerBlock) {
  if (params.responseHeaders != nullptr) *params.responseHeaders = headerBlock;
  Text received = receivedCookiesOf(headerBlock);
  if (params.updateCookies.value_or(true) && params.cookies != nullptr) {
    received = mergeCookies(*params.cookies, received);
  }
  if (params.receivedCookies != nullptr) *params.receivedCookies = received;
}

}  // namespace

const SystemCaStore& defaultSystemCaStore() {
  static const SystemCaStore store{
      "/etc/ssl/certs",
      {
          "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
          "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL, CentOS
          "/etc/ssl/certs/ca-bundle.crt",                       // the same through a link
          "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // RHEL's source of it
          "/etc/ssl/ca-bundle.pem",                             // openSUSE
          "/etc/ssl/cert.pem",                                  // Alpine, Void
      }};
  return store;
}

Bytes HttpRequest(const HttpRequestParams& params) {
  const Text headers = callerHeaders(params);
  const int32_t method = methodIndex(params);
  const bool secure = isSecure(params.url);
  const Text userAgent = userAgentFor(headers);
  const Text proxy = params.proxy.value_or(Text());

  CurlPtr curl = newHandle();
  if (!curl) return {};
  const Text target = connectionTarget(params.url, secure);
  if (target.empty()) {
    VELNOX_LOG(Http, "refused " << params.url << ": no usable host or port");
    return {};
  }

  const Text sent = completedHeaders(headers, params, method);
  Bytes ownBody;
  const Bytes* body = requestBody(params, method, ownBody);

  Transfer transfer;
  CURL* handle = curl.get();
  setCommonOptions(handle, transfer, params.transfer);
  // The path goes out as the caller wrote it, "/../" included.
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
  ListPtr list = headerList(sent);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
  // The caller's lines are for the server; a proxy's CONNECT gets none of them.
  curl_easy_setopt(handle, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  setCookieStore(handle, params);

  // Redirects are followed here, hop by hop, rather than by curl: each hop's proxy depends
  // on its scheme, and a HEAD hop ends with its headers. The hops share the 300 s bound.
  const auto deadline = std::chrono::steady_clock::now() + kTotalTime;
  Text url = target;
  int32_t verb = method;
  for (int hop = 0;; ++hop) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    setProxy(handle, proxy, secure, isSecure(url));
    setMethodAndBody(handle, transfer, verb, verb == 0 ? nullptr : body);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left.count(), 1)));
    CURLcode result = CURLE_OK;
    const bool nothing = run(handle, transfer, params.transfer, result);
    if (nothing || result != CURLE_OK || params.noRedirect.value_or(false) ||
        transfer.headers != Transfer::Headers::Complete)
      break;
    const Text next = redirectTarget(handle, hop);
    if (next.empty()) break;
    verb = methodAfterRedirect(handle, verb);
    url = next;
    transfer.restart();
  }
  Bytes result = std::move(transfer.body);
  curl.reset();
  list.reset();
  writeOutputs(params, transfer.headerBlock);
  return result;
}

Bytes DownloadBytes::operator()(const std::string& url, const DownloadOptions& options) const {
  CurlPtr curl = newHandle();
  if (!curl) return {};
  Transfer transfer;
  CURL* handle = curl.get();
  setCommonOptions(handle, transfer, options);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_DEFAULT_PROTOCOL, "http");
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, kDefaultUserAgent.data());
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  transfer.curlFollows = true;
  CURLcode result = CURLE_OK;
  if (run(handle, transfer, options, result)) return {};
  return std::move(transfer.body);
}

}  // namespace velnox
