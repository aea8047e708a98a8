#pragma once
// Picture probing and decoding from bytes: PNG through libpng's simplified interface,
// JPEG through libjpeg. Hostile input gives 0 / nothing, never a huge allocation.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace velnox {

// Width / height in pixels. When the bytes before the first zero byte name an existing
// file, that file is read (file mode); otherwise the bytes themselves (memory mode).
int32_t pictureWidth(std::string_view picture);
int32_t pictureHeight(std::string_view picture);
bool isExistingFile(std::string_view path);

// Whether a picture of this size may be decoded at all. Pictures come from the network:
// sizes no banner, side picture or cover needs are refused before anything of that size is
// allocated (64 megapixels are 256 MiB of RGBA already). Every decoder asks this.
bool acceptablePictureSize(uint64_t width, uint64_t height);

struct DecodedPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, straight alpha
};
// Decodes PNG or JPEG bytes; std::nullopt for anything else or on failure.
std::optional<DecodedPicture> decodePicture(std::string_view bytes);

// The decoded picture of these bytes, decoded once and found again while anything still
// holds it: a download worker decodes a picture as it lands and the landing holds it until
// it is shown; the picture box that shows it, or the ad slot that keeps it, holds it then, so
// a banner shown again in its rotation is not decoded again. Once nothing holds it, it is
// gone. Null when the bytes do not decode. Any thread.
std::shared_ptr<const DecodedPicture> sharedDecodedPicture(std::string_view bytes);
// Forgets the pictures found so far; those in use stay alive with their users.
void forgetDecodedPictures();

}  // namespace velnox
