#include "util/http.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <array>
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

// The system's CA store as a directory of certificates named by subject hash. OpenSSL reads
// from it only the certificates a chain needs; the store's single bundle file would be read
// and parsed whole, every one of its certificates, on every HTTPS request.
constexpr char kSystemCaDirectory[] = "/etc/ssl/certs";

bool isDirectory(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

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
  Text headerBlock;  // the latest response's status line and header lines
  bool overLimit = false;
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
  // Each response (a redirect hop, an interim 100 Continue) starts with its status line;
  // only the last response's block is kept.
  if (line.starts_with("HTTP/")) transfer->headerBlock.clear();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (transfer->headerBlock.size() + line.size() + 2 > kMaxHeaderBytes) {
    transfer->overLimit = true;
    return 0;
  }
  transfer->headerBlock += line;
  transfer->headerBlock += "\r\n";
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
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 300L);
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
  const char* directory = options.caDirectory.empty() ? kSystemCaDirectory : options.caDirectory.c_str();
  if (!options.caFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
  } else if (isDirectory(directory)) {
    // The bundle is left out, not only added to: loading it is the cost being avoided.
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, directory);
  }
  // Neither: libcurl's own default, the bundle file.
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

Bytes finish(CURL* curl, Transfer& transfer, const TransferOptions& options) {
  bool abandoned = false;
  const CURLcode result = perform(curl, options, abandoned);
  if (log::enabled(log::Category::Http)) logTransfer(curl, transfer, result, abandoned);
  if (transfer.overLimit) transfer.headerBlock.clear();
  if (abandoned || transfer.overLimit || result == CURLE_FILESIZE_EXCEEDED) return {};
  return std::move(transfer.body);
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

void setMethodAndBody(CURL* curl, int32_t method, const Bytes* body) {
  if (method == 0) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (method == kHead) {
    // A HEAD response has no body to wait for. curl sends none with HEAD either, so
    // bodyBytes, though filled, is not sent for this verb.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  }
  if (method == kPost) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, kMethods[static_cast<size_t>(method)].data());
  }
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
}

// Proxy, cookie store and redirects, as the caller's switches ask.
void setConnectionRules(CURL* curl, const HttpRequestParams& params, const Text& proxy) {
  // An empty proxy text means a direct connection, whatever the environment says. Given a
  // proxy, a plain request is sent to it as an HTTP proxy request and a secure one is
  // tunnelled through it with CONNECT.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  if (!proxy.empty()) curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  // With the caller's cookies, the caller's cookie text is the only cookie store. Without
  // them, a store lives for this call alone, so that a cookie set by one redirect hop goes
  // with the next; nothing is kept between calls.
  if (params.cookies == nullptr) curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  if (!params.noRedirect.value_or(false)) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  }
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
  curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
  // The path goes out as the caller wrote it, "/../" included.
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
  setMethodAndBody(handle, method, body);
  ListPtr list = headerList(sent);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
  // The caller's lines are for the server; a proxy's CONNECT gets none of them.
  curl_easy_setopt(handle, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  setConnectionRules(handle, params, proxy);

  Bytes result = finish(handle, transfer, params.transfer);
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
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  return finish(handle, transfer, options);
}

}  // namespace velnox
