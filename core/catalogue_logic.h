#pragma once
// The pure part of the catalogue: reading publication times, the age of an item, and the
// rows a catalogue message yields.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace velnox {

// A calendar date and time as local wall-clock fields.
struct LocalDateTime {
  int year = 100;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const LocalDateTime&) const = default;
};

LocalDateTime localNow();

// Reads a publication time; anything unreadable or invalid is 1 January 100, 00:00:00.
LocalDateTime readPublicationTime(std::string_view text);

// Elapsed days from `from` to `to` as a real number (calendar arithmetic, no time zones).
double elapsedDays(const LocalDateTime& from, const LocalDateTime& to);

Text ageText(const LocalDateTime& published, const LocalDateTime& now);

struct CatalogueRow {
  Text number;
  Text name;
  Text age;
  bool operator==(const CatalogueRow&) const = default;
};

// The rows of a catalogue payload: lines at CR LF, fields at "#", empty pieces dropped; a
// line of "#" only adds no row but keeps its number. The payload is read once into the
// places of its lines, and a cell's text is made only when it is read, every age against the
// one `now` the table was made with. A catalogue of a hundred thousand lines thus costs one
// scan and a few words per row; only the rows shown are ever split into fields and aged.
//
// The payload may also be kept as received, in UTF-8, and shared with the message it came
// in rather than copied: CR, LF and "#" are ASCII, which in UTF-8 never stands inside a
// longer sequence, so the lines and fields are cut in the bytes where the decoded text would
// cut them, and a name or time is decoded when its cell is read. The cells are those of the
// decoded payload. The one pass that finds the lines also looks for what would make the
// bytes part from the decoded text: the catalogue token (whose removal would join the bytes
// around it) and the euro sign (see utf8_to_gbk.h); with either, the payload is read decoded.
class CatalogueTable {
 public:
  CatalogueTable() = default;
  CatalogueTable(Text payload, const LocalDateTime& now);
  // A catalogue message's payload as received, after its leading token, read as the
  // dispatcher's payload: decoded, with every further catalogue token removed. payload lies
  // within buffer, which the table shares.
  static CatalogueTable fromUtf8(std::shared_ptr<const Bytes> buffer, std::string_view payload,
                                 const LocalDateTime& now);
  static CatalogueTable fromUtf8(Bytes payload, const LocalDateTime& now);

  size_t size() const { return m_size; }
  // Column 0 the line's number, 1 the name, 2 the age; the empty text outside the table.
  Text cell(size_t row, int column) const;
  CatalogueRow row(size_t index) const;

 private:
  void readGbkRows();
  bool readUtf8Rows();
  void addLine(size_t start, size_t length);
  std::string_view line(size_t row) const;
  uint32_t number(size_t row) const;
  Text decoded(std::string_view field) const;

  // Each row is the start of its line, in blocks of a fixed size: a long catalogue grows
  // without copying its rows again. The end of a line and its fields are found again when a
  // cell is read.
  static constexpr size_t kBlockRows = 65536;

  std::shared_ptr<const Text> m_payload;
  std::string_view m_text;  // the payload within m_payload, as far as it is read
  bool m_utf8 = false;      // m_text is UTF-8, its cells decoded when read
  LocalDateTime m_now;
  std::vector<std::vector<uint32_t>> m_blocks;
  size_t m_size = 0;
  // A row's number is its place among the rows plus the lines of "#" only before it: for each
  // such line, the number of rows before it.
  std::vector<uint32_t> m_rowsBeforeLinesWithoutField;
};

}  // namespace velnox
