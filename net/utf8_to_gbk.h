#pragma once
// A fast decoder of received UTF-8 into the program's GBK texts, giving exactly what
// fromUtf8 gives: the text ends at the first zero byte, a well-formed character that code
// page 936 lacks becomes one "?", and every byte that begins no well-formed sequence
// becomes one "?". ASCII is copied in runs; each other code point is converted by iconv
// once per process and remembered, so the conversion tables are not walked per character.
#include <string_view>

#include "util/text.h"

namespace velnox {

Text utf8ToGbk(std::string_view bytes);

}  // namespace velnox
