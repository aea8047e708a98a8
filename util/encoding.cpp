#include "util/encoding.h"

#include <errno.h>
#include <iconv.h>
#include <openssl/evp.h>

#include <cstring>

namespace velnox {
namespace {

// One converter per direction and thread: opening a converter loads the charset tables,
// which costs far more than converting a short message. A converter that could not be
// opened (too many open files, a system without the charset) is tried again on the next
// use: a failure is never kept.
class Converter {
 public:
  Converter(const char* to, const char* from) : m_to(to), m_from(from), m_cd(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Whether the converter is open, opening it now if it was not.
  bool open() {
    if (!ok()) m_cd = iconv_open(m_to, m_from);
    return ok();
  }

  // Runs one conversion step from *in into [*out, outEnd); returns errno of the stop, 0 when done.
  int step(const char*& in, size_t& inLeft, char*& out, char* outEnd) {
    char* ip = const_cast<char*>(in);
    size_t outLeft = static_cast<size_t>(outEnd - out);
    size_t r = iconv(m_cd, &ip, &inLeft, &out, &outLeft);
    int err = r == static_cast<size_t>(-1) ? errno : 0;
    in = ip;
    return err;
  }
  void reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

 private:
  bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

  const char* m_to;
  const char* m_from;
  iconv_t m_cd;
};

Converter& gbkToUtf8Converter() {
  thread_local Converter c("UTF-8", "CP936");
  return c;
}
Converter& utf8ToGbkConverter() {
  thread_local Converter c("CP936", "UTF-8");
  return c;
}
Converter& gbkToUtf16Converter() {
  thread_local Converter c("UTF-16LE", "CP936");
  return c;
}

bool isGbkTrail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

// Bytes taken by a character the converter refused at p. A structurally sound double-byte
// pair that CP936 leaves unassigned counts as one character; anything else is one bad byte.
size_t badGbkLength(const char* p, size_t left) {
  unsigned char b = static_cast<unsigned char>(p[0]);
  if (left >= 2 && isCp936LeadByte(b) && isGbkTrail(static_cast<unsigned char>(p[1]))) return 2;
  return 1;
}

// Converts the whole input with as few converter calls as possible: one call normally, and
// after a character that cannot be converted, a replacement and a resumed call.
// skipBad tells how many input bytes a refused character takes; its place gets `replacement`.
template <typename SkipBad>
std::string convertAll(Converter& cv, std::string_view input, size_t maxGrowth, std::string_view replacement,
                       SkipBad skipBad) {
  std::string out;
  if (input.empty() || !cv.open()) return out;
  cv.reset();
  out.resize(input.size() * maxGrowth + 16);
  const char* in = input.data();
  size_t inLeft = input.size();
  char* op = out.data();
  while (true) {
    char* outEnd = out.data() + out.size();
    int err = cv.step(in, inLeft, op, outEnd);
    if (err == 0) break;
    if (err == E2BIG) {
      size_t used = static_cast<size_t>(op - out.data());
      out.resize(out.size() * 2 + 16);
      op = out.data() + used;
      continue;
    }
    // EILSEQ or EINVAL (a sequence cut off by the end): put the replacement and go on.
    size_t skip = skipBad(in, inLeft);
    if (skip == 0 || skip > inLeft) skip = inLeft > 0 ? 1 : 0;
    if (static_cast<size_t>(out.data() + out.size() - op) < replacement.size()) {
      size_t used = static_cast<size_t>(op - out.data());
      out.resize(out.size() * 2 + 16);
      op = out.data() + used;
    }
    std::memcpy(op, replacement.data(), replacement.size());
    op += replacement.size();
    in += skip;
    inLeft -= skip;
    cv.reset();
    if (inLeft == 0) break;
  }
  out.resize(static_cast<size_t>(op - out.data()));
  return out;
}

// glibc's CP936 converter drops the tag characters U+E0000 to U+E007F without a word
// instead of refusing them, so they are turned into "?" before it sees them; every other
// code point CP936 lacks it refuses. In UTF-8 they are F3 A0 80 80 to F3 A0 81 BF, and F3
// never continues a sequence, so a byte search finds exactly them. Text without
// an F3 byte, nearly all of it, is passed on untouched.
std::string_view withoutTagCharacters(std::string_view utf8, std::string& scratch) {
  if (std::memchr(utf8.data(), 0xF3, utf8.size()) == nullptr) return utf8;
  scratch.clear();
  scratch.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(utf8[i + k]); };
    if (i + 4 <= utf8.size() && byte(0) == 0xF3 && byte(1) == 0xA0 && (byte(2) == 0x80 || byte(2) == 0x81) &&
        (byte(3) & 0xC0) == 0x80) {
      scratch.push_back('?');
      i += 4;
    } else {
      scratch.push_back(utf8[i]);
      ++i;
    }
  }
  return scratch;
}

std::string_view cutAtZero(std::string_view s) {
  const void* z = std::memchr(s.data(), 0, s.size());
  if (z) return s.substr(0, static_cast<size_t>(static_cast<const char*>(z) - s.data()));
  return s;
}

}  // namespace

Bytes toUtf8(std::string_view text) {
  text = cutAtZero(text);
  // A byte of CP936 becomes at most three bytes of UTF-8 (0x80 is the euro sign).
  return convertAll(gbkToUtf8Converter(), text, 3, "?", badGbkLength);
}

Text fromUtf8(std::string_view bytes) {
  // A zero byte in UTF-8 is always U+0000, and U+0000 is the only source of a zero in CP936.
  bytes = cutAtZero(bytes);
  std::string scratch;
  bytes = withoutTagCharacters(bytes, scratch);
  // A character CP936 lacks is refused like a bad byte; a well-formed one is replaced as a
  // whole, a byte that begins no valid sequence on its own.
  const auto characterLength = [](const char* p, size_t left) {
    const size_t n = utf8SequenceLength(p, left);
    return n == 0 ? size_t{1} : n;
  };
  Converter& converter = utf8ToGbkConverter();
  if (!bytes.empty() && !converter.open()) {
    // Without the converter every character but ASCII counts as one that CP936 lacks, as
    // the fast decoder (utf8ToGbk) counts it: both give the same text.
    Text out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); i += characterLength(bytes.data() + i, bytes.size() - i)) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      out += byte < 0x80 ? static_cast<char>(byte) : '?';
    }
    return out;
  }
  return convertAll(converter, bytes, 1, "?", characterLength);
}

Bytes gbkToUtf16(std::string_view text) {
  text = cutAtZero(text);
  if (text.empty()) return {};
  Bytes out = convertAll(gbkToUtf16Converter(), text, 2, std::string_view("?\0", 2), badGbkLength);
  out.append(2, '\0');
  return out;
}

Text hashHex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr) != 1 || len != 16) return {};
  static const char kDigits[] = "0123456789ABCDEF";
  Text out(32, '0');
  for (unsigned i = 0; i < 16; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return out;
}

Text md5OfText(std::string_view text) {
  Text hex = hashHex(text);
  if (hex.empty()) return {};
  return mid(toLower(hex), 9, 16);
}

}  // namespace velnox
