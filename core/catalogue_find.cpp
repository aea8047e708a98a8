#include "core/catalogue_find.h"

#include <algorithm>

namespace velnox {

namespace {

char16_t foldAsciiUnit(unsigned char b) {
  return static_cast<char16_t>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
}

template <class Emit>
void foldEach(std::string_view gbk, Emit emit) {
  for (size_t i = 0; i < gbk.size();) {
    const auto b = static_cast<unsigned char>(gbk[i]);
    if (!isLeadByte(b)) {
      emit(foldAsciiUnit(b));
      ++i;
      continue;
    }
    if (i + 1 >= gbk.size()) {
      emit(static_cast<char16_t>(b << 8));
      ++i;
      continue;
    }
    const auto t = static_cast<unsigned char>(gbk[i + 1]);
    if (b == 0xA3 && t >= 0xA1 && t <= 0xFE) {
      emit(foldAsciiUnit(static_cast<unsigned char>(t - 0x80)));
    } else if (b == 0xA1 && t == 0xA1) {
      emit(u' ');
    } else {
      emit(static_cast<char16_t>(b << 8 | t));
    }
    i += 2;
  }
}

}  // namespace

FoldedText foldForFind(std::string_view gbk) {
  FoldedText out;
  out.reserve(gbk.size());
  foldEach(gbk, [&](char16_t unit) { out.push_back(unit); });
  return out;
}

CatalogueFindIndex::CatalogueFindIndex(size_t rows, const std::function<Text(size_t)>& name) {
  m_starts.reserve(rows + 1);
  for (size_t row = 0; row < rows; ++row) {
    m_starts.push_back(static_cast<uint32_t>(m_units.size()));
    foldEach(name(row), [&](char16_t unit) { m_units.push_back(unit); });
    m_units.push_back(u'\0');
  }
  m_starts.push_back(static_cast<uint32_t>(m_units.size()));
  m_units.shrink_to_fit();
}

std::u16string_view CatalogueFindIndex::name(size_t row) const {
  if (row >= size()) return {};
  // Without the zero unit that closes it.
  return std::u16string_view(m_units).substr(m_starts[row], m_starts[row + 1] - m_starts[row] - 1);
}

bool CatalogueFindIndex::beginsWith(size_t row, std::u16string_view needle) const {
  return row < size() && name(row).starts_with(needle);
}

std::vector<uint32_t> CatalogueFindIndex::rowsContaining(std::u16string_view needle) const {
  std::vector<uint32_t> rows;
  const size_t count = size();
  if (needle.empty()) {
    rows.resize(count);
    for (size_t r = 0; r < count; ++r) rows[r] = static_cast<uint32_t>(r);
    return rows;
  }
  // One search through every name at once; after a hit, the search goes on at the next name.
  const std::u16string_view units(m_units);
  const char16_t first = needle.front();
  const std::u16string_view rest = needle.substr(1);
  size_t pos = 0;
  size_t row = 0;  // the name that holds pos: hits come in order, so it only moves on
  while (pos + needle.size() <= units.size()) {
    const char16_t* hit = std::find(units.data() + pos, units.data() + units.size(), first);
    const auto at = static_cast<size_t>(hit - units.data());
    if (at + needle.size() > units.size()) break;
    if (units.substr(at + 1, rest.size()) != rest) {
      pos = at + 1;
      continue;
    }
    while (m_starts[row + 1] <= at) ++row;
    rows.push_back(static_cast<uint32_t>(row));
    pos = m_starts[++row];
  }
  return rows;
}

std::vector<uint32_t> CatalogueFindIndex::rowsContaining(std::u16string_view needle,
                                                         const std::vector<uint32_t>& among) const {
  std::vector<uint32_t> rows;
  for (const uint32_t row : among)
    if (name(row).find(needle) != std::u16string_view::npos) rows.push_back(row);
  return rows;
}

}  // namespace velnox
