#pragma once
// The diagnostics of every layer as Qt logging categories: velnox.net, velnox.http and
// velnox.ui. They are off by default; QT_LOGGING_RULES (or QLoggingCategory::setFilterRules,
// at any time) turns them on, e.g. QT_LOGGING_RULES="velnox.*=true". Their lines go through
// Qt's message handler to standard error; nothing is written to a file.
namespace velnox {

// Makes the categories and hands the plain layers' lines to them. Once per process; later
// calls do nothing.
void connectLogCategories();

}  // namespace velnox
