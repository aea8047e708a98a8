#pragma once
// The catalogue list of the main window.
#include <memory>
#include <string_view>

#include "util/text.h"

namespace velnox {

class Application;

// A catalogue message: rebuilds catalogueList in one step from the payload's lines.
void fillCatalogue(Application& app, const Text& payload);
// The same from the payload as received, in UTF-8: only the cells shown are ever decoded;
// payload lies within the received buffer `message`, which the list keeps instead of a copy.
void fillCatalogueFromUtf8(Application& app, std::shared_ptr<const Bytes> message, std::string_view payload);

}  // namespace velnox
