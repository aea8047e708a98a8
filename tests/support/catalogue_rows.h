#pragma once
// Every row of a catalogue payload with all its cells made, for the tests and the
// catalogue bench; the program itself makes only the cells it shows.
#include <string_view>
#include <vector>

#include "core/catalogue_logic.h"

namespace velnox::test {

inline std::vector<CatalogueRow> catalogueRows(std::string_view payload, const LocalDateTime& now) {
  const CatalogueTable table{Text(payload), now};
  std::vector<CatalogueRow> rows;
  rows.reserve(table.size());
  for (size_t i = 0; i < table.size(); ++i) rows.push_back(table.row(i));
  return rows;
}

}  // namespace velnox::test
