#pragma once
// Window operations that are not tied to one control: the message box, opening an address in
// the browser, processing events for a time, and the font set-up of the forms.
#include <string_view>

#include "util/text.h"
#include "widgets/services.h"

namespace velnox {

// Makes the forms' face "微软雅黑" an installed CJK face, so Latin and Chinese share one face,
// and renders the application font unhinted as the forms' fonts are. Runs once per process,
// after the application object exists; later calls do nothing.
void installFontSubstitution();

// A box with the text, the error icon, the title and one OK button, modal for the whole
// program; returns when it is dismissed.
void showMessageBox(Services& services, std::string_view text, std::string_view title);

// Hands an address to the default browser. Only http:// and https:// addresses are opened:
// addresses come from the network, and handing anything else to the system's open operation
// could start a local program. Anything else, the empty text included, does nothing.
// Returns whether the address was handed over.
bool openAddress(Services& services, std::string_view address);

// Keeps dispatching window events for the given time, then returns.
void processEventsFor(int milliseconds);

}  // namespace velnox
