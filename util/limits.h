#pragma once
// What the network may make the program hold, in one place for every part that takes in
// pictures and documents.
#include <cstddef>

namespace velnox {

// The most bytes of one picture or document the program takes in: a download over this
// counts as nothing fetched, and a picture file is read no further.
inline constexpr std::size_t kMaxFetchedBytes = std::size_t{32} << 20;

}  // namespace velnox
