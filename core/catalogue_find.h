#pragma once
// Finding catalogue items by name. A name is folded once into one 16-bit unit per character:
// Latin letters in one case, full-width ASCII forms and the full-width space as their plain
// forms, every other double-byte character as its own two bytes. A search then compares
// units, so it never matches half of a double-byte character, and a keystroke on a long
// catalogue reads only the folded names, never the message the names came in.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace velnox {

using FoldedText = std::u16string;

// The folded form of a GBK text. A lead byte at the very end (a cut character) folds to a
// unit of its own that no whole character has.
FoldedText foldForFind(std::string_view gbk);

// The folded names of a catalogue's rows, in row order, made once per catalogue.
class CatalogueFindIndex {
 public:
  CatalogueFindIndex() = default;
  // name(row) for every row from 0 to rows - 1, each read once.
  CatalogueFindIndex(size_t rows, const std::function<Text(size_t)>& name);

  size_t size() const { return m_starts.empty() ? 0 : m_starts.size() - 1; }

  // The rows, in order, whose name contains the folded needle; every row for an empty one.
  std::vector<uint32_t> rowsContaining(std::u16string_view needle) const;
  // The same among `rows` (in order), as when a longer needle narrows an earlier result.
  std::vector<uint32_t> rowsContaining(std::u16string_view needle, const std::vector<uint32_t>& rows) const;

  // False for a row outside the index.
  bool beginsWith(size_t row, std::u16string_view needle) const;
  std::u16string_view name(size_t row) const;

 private:
  // The folded names one after another, each followed by a zero unit, which no character
  // folds to: a match found in the whole run never spans two names.
  FoldedText m_units;
  std::vector<uint32_t> m_starts;  // where each name begins, and one past the last
};

}  // namespace velnox
