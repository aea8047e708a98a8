#pragma once
// The update panel of the main window and the notice lines kept for the detail windows.
#include "util/text.h"

namespace velnox {

class Application;

// Fills the update panel from the update document's items, or shows the fatal box and
// destroys the main window when the document yielded nothing.
void checkForUpdate(Application& app, TextList updateItems);
// Keeps the notice document's items for the detail windows.
void readNoticeFeed(Application& app, TextList noticeItems);
// A click on openUpdateButton.
void openUpdateAddress(Application& app);

}  // namespace velnox
