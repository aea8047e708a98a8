#include "core/catalogue_logic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "net/protocol.h"
#include "net/utf8_to_gbk.h"
#include "util/gbk_literal.h"

namespace velnox {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

class TimeReader {
 public:
  explicit TimeReader(std::string_view text) : m_text(text) {}

  int digits(size_t maxCount) {
    int value = 0;
    size_t n = 0;
    while (n < maxCount && m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
      value = value * 10 + (m_text[m_pos] - '0');
      ++m_pos;
      ++n;
    }
    return value;
  }

  // Skips one of the ASCII separators or the GBK unit character, when present.
  void separator(std::string_view ascii, std::string_view unit) {
    if (m_pos < m_text.size() && ascii.find(m_text[m_pos]) != std::string_view::npos) {
      ++m_pos;
    } else if (m_text.substr(m_pos, unit.size()) == unit) {
      m_pos += unit.size();
    }
  }

  bool endsProperly(std::string_view secondUnit) const {
    return m_pos == m_text.size() || m_text.substr(m_pos, secondUnit.size()) == secondUnit;
  }

 private:
  std::string_view m_text;
  size_t m_pos = 0;
};

}  // namespace

LocalDateTime localNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

LocalDateTime readPublicationTime(std::string_view text) {
  static const Text kYear = gbk("年"), kMonth = gbk("月"), kDay = gbk("日"), kHour = gbk("时"),
                    kMinute = gbk("分"), kSecond = gbk("秒");
  // Only a text with double-byte characters can hold full-width forms.
  Text narrowed;
  std::string_view narrow = text;
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return isLeadByte(static_cast<unsigned char>(c)); })) {
    narrowed = narrowFullWidth(text);
    narrow = narrowed;
  }
  TimeReader r(narrow);
  LocalDateTime t;
  t.year = r.digits(4);
  r.separator("-./:", kYear);
  t.month = r.digits(2);
  r.separator("-./:", kMonth);
  t.day = r.digits(2);
  r.separator(" -./:", kDay);
  t.hour = r.digits(2);
  r.separator("-./:", kHour);
  t.minute = r.digits(2);
  r.separator("-./:", kMinute);
  t.second = r.digits(2);
  const bool valid = !narrow.empty() && r.endsProperly(kSecond) && t.year >= 100 && t.year <= 9999 &&
                     t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= daysInMonth(t.year, t.month) &&
                     t.hour <= 23 && t.minute <= 59 && t.second <= 59;
  return valid ? t : LocalDateTime{};
}

double elapsedDays(const LocalDateTime& from, const LocalDateTime& to) {
  auto seconds = [](const LocalDateTime& t) {
    return daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
           t.hour * 3600 + t.minute * 60 + t.second;
  };
  return static_cast<double>(seconds(to) - seconds(from)) / 86400.0;
}

Text ageText(const LocalDateTime& published, const LocalDateTime& now) {
  static const Text kJustNow = gbk("刚刚"), kHoursAgo = gbk("小时前"), kYesterday = gbk("昨天"),
                    kDayBefore = gbk("前天"), kDaysAgo = gbk("天前"), kMonthsAgo = gbk("月前"),
                    kYearsAgo = gbk("年前");
  const double days = elapsedDays(published, now);
  // The small constant (half a second in days times 24) rounds a time read back from a
  // calendar value up to the whole hour it stands for.
  const int64_t h = published == now ? 0 : static_cast<int64_t>(std::trunc(days * 24 + 5.787037037037037e-6));
  auto number = [](int64_t n) { return std::to_string(n); };
  if (h == 0) return kJustNow;
  if (h <= 24) return number(h) + kHoursAgo;
  if (h <= 48) return kYesterday;
  if (h <= 72) return kDayBefore;
  if (h <= 720) return number(static_cast<int64_t>(std::trunc(days))) + kDaysAgo;
  if (h <= 8760) return number((now.year - published.year) * 12 + now.month - published.month) + kMonthsAgo;
  return number(now.year - published.year) + kYearsAgo;
}

namespace {

// Position of the next `separator` (whose first byte is ASCII) at or after `pos` that starts
// a whole character, or npos. `pos` is a character start. A candidate preceded by an odd run
// of bytes of 0x80 or above is the second byte of a double-byte character and does not count.
size_t findOnCharacterStart(std::string_view text, size_t pos, std::string_view separator) {
  const size_t n = separator.size();
  size_t known = pos;  // a position known to start a character
  while (pos + n <= text.size()) {
    const void* hit = std::memchr(text.data() + pos, separator[0], text.size() - n - pos + 1);
    if (!hit) break;
    const size_t candidate = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    if (beginsCharacter(text, known, candidate) && text.compare(candidate, n, separator) == 0)
      return candidate;
    // Either way the byte after the candidate starts a character.
    known = pos = candidate + 1;
  }
  return std::string_view::npos;
}

// Position of the next `separator` at or after `pos`, or npos: in GBK at a character start
// (`pos` being one), in UTF-8 anywhere, since there an ASCII byte always starts a character.
size_t findSeparator(std::string_view text, size_t pos, std::string_view separator, bool utf8) {
  return utf8 ? text.find(separator, pos) : findOnCharacterStart(text, pos, separator);
}

// Calls piece(view) for every non-empty piece between separators, as splitNonEmpty cuts
// them, without copying; piece returns false to stop.
template <class Piece>
void forEachNonEmptyPiece(std::string_view text, std::string_view separator, bool utf8, Piece piece) {
  size_t start = 0;
  for (;;) {
    const size_t hit = findSeparator(text, start, separator, utf8);
    if (hit == std::string_view::npos) break;
    if (hit > start && !piece(text.substr(start, hit - start))) return;
    start = hit + separator.size();
  }
  if (start < text.size()) piece(text.substr(start));
}

// A line split at "#" gives a field exactly when it holds a byte other than "#": such a byte
// is never a separator and belongs to a non-empty piece, in GBK and in UTF-8.
bool hasField(std::string_view line) { return line.find_first_not_of('#') != std::string_view::npos; }

// Calls stop(position) for every CR (a line may end), zero byte (the text ends), "$" (a
// token may begin) and E2 (a euro sign may begin), in order; stop returns false to end the
// scan. Sixteen bytes are compared at a time where the processor allows.
template <class Stop>
void forEachStopByte(std::string_view text, Stop stop) {
  const char* s = text.data();
  const size_t n = text.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), zero = _mm_setzero_si128(), dollar = _mm_set1_epi8('$'),
                e2 = _mm_set1_epi8(static_cast<char>(0xE2));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, zero)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, dollar), _mm_cmpeq_epi8(v, e2)));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1)
      if (!stop(i + static_cast<size_t>(std::countr_zero(mask)))) return;
  }
#endif
  for (; i < n; ++i) {
    const char c = s[i];
    if ((c == '\r' || c == '\0' || c == '$' || c == static_cast<char>(0xE2)) && !stop(i)) return;
  }
}

// The catalogue message's token, which the dispatcher removes from the payload wherever it
// stands.
constexpr std::string_view kCatalogueToken = serverToken(EffectKind::CatalogueData);

}  // namespace

CatalogueTable::CatalogueTable(Text payload, const LocalDateTime& now)
    : m_payload(std::make_shared<const Text>(std::move(payload))), m_text(*m_payload), m_now(now) {
  readGbkRows();
}

CatalogueTable CatalogueTable::fromUtf8(Bytes payload, const LocalDateTime& now) {
  auto buffer = std::make_shared<const Bytes>(std::move(payload));
  const std::string_view text = *buffer;
  return fromUtf8(std::move(buffer), text, now);
}

CatalogueTable CatalogueTable::fromUtf8(std::shared_ptr<const Bytes> buffer, std::string_view payload,
                                        const LocalDateTime& now) {
  CatalogueTable table;
  table.m_payload = std::move(buffer);
  table.m_text = payload;
  table.m_utf8 = true;
  table.m_now = now;
  if (table.readUtf8Rows()) return table;
  // The token inside the payload, or a euro sign (one GBK byte of 0x80 or above, after which
  // the decoded text pairs bytes differently from the UTF-8): the payload is read decoded.
  return CatalogueTable(removeToken(utf8ToGbk(table.m_text), kCatalogueToken), now);
}

// A line of "#" only adds no row but keeps its number.
void CatalogueTable::addLine(size_t start, size_t length) {
  if (!hasField(m_text.substr(start, length))) {
    m_rowsBeforeLinesWithoutField.push_back(static_cast<uint32_t>(m_size));
    return;
  }
  if (m_blocks.empty() || m_blocks.back().size() == kBlockRows) {
    m_blocks.emplace_back();
    // The first block grows as needed: most catalogues are short.
    if (m_blocks.size() > 1) m_blocks.back().reserve(kBlockRows);
  }
  m_blocks.back().push_back(static_cast<uint32_t>(start));
  ++m_size;
}

void CatalogueTable::readGbkRows() {
  // Positions are kept in 32 bits: a received message is far smaller (the stream client
  // discards envelopes over 16 MiB), and a longer text is read only as far as they reach.
  m_text = m_text.substr(0, UINT32_MAX);
  forEachNonEmptyPiece(m_text, "\r\n", false, [&](std::string_view line) {
    addLine(static_cast<size_t>(line.data() - m_text.data()), line.size());
    return true;
  });
}

// The lines readGbkRows finds in the decoded text, in one pass over the bytes. False when
// the text holds the catalogue token or a euro sign before its end.
bool CatalogueTable::readUtf8Rows() {
  m_text = m_text.substr(0, UINT32_MAX);
  const std::string_view text = m_text;
  size_t end = text.size();
  size_t lineStart = 0;
  bool readDecoded = false;
  forEachStopByte(text, [&](size_t at) {
    switch (text[at]) {
      case '\r':
        if (at + 1 < end && text[at + 1] == '\n') {
          if (at > lineStart) addLine(lineStart, at - lineStart);
          lineStart = at + 2;
        }
        return true;
      case '\0':
        end = at;
        return false;
      case '$':
        readDecoded = text.substr(at).starts_with(kCatalogueToken);
        return !readDecoded;
      default:
        readDecoded = text.substr(at, 3) == "\xE2\x82\xAC";
        return !readDecoded;
    }
  });
  if (readDecoded) return false;
  if (end > lineStart) addLine(lineStart, end - lineStart);
  m_text = text.substr(0, end);
  return true;
}

std::string_view CatalogueTable::line(size_t row) const {
  const size_t start = m_blocks[row / kBlockRows][row % kBlockRows];
  const size_t end = findSeparator(m_text, start, "\r\n", m_utf8);
  return m_text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

uint32_t CatalogueTable::number(size_t row) const {
  const auto& before = m_rowsBeforeLinesWithoutField;
  const auto skipped =
      std::upper_bound(before.begin(), before.end(), static_cast<uint32_t>(row)) - before.begin();
  return static_cast<uint32_t>(row + 1 + static_cast<size_t>(skipped));
}

Text CatalogueTable::decoded(std::string_view field) const { return m_utf8 ? utf8ToGbk(field) : Text(field); }

Text CatalogueTable::cell(size_t row, int column) const {
  if (row >= m_size || column < 0 || column > 2) return {};
  if (column == 0) return toText(static_cast<int32_t>(number(row)));
  // Field 1 is the name, field 2 the time; a line with a name but no time shows the age of
  // an unreadable time (an empty time field). Further fields are ignored.
  std::string_view fields[2];
  int count = 0;
  forEachNonEmptyPiece(line(row), "#", m_utf8, [&](std::string_view field) {
    fields[count++] = field;
    return count < 2;
  });
  if (column == 1) return decoded(fields[0]);
  return ageText(readPublicationTime(decoded(fields[1])), m_now);
}

CatalogueRow CatalogueTable::row(size_t index) const {
  return {cell(index, 0), cell(index, 1), cell(index, 2)};
}

}  // namespace velnox
