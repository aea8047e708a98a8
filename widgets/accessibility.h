#pragma once
// How screen readers see the program's own controls: a picture box reads as a picture, and the
// report-view list as a table of its rows and columns whose cells are made only when a reader
// asks for them.
namespace velnox {

// Installs the accessible interfaces of the controls once; every control that has one of its
// own calls it when it is made.
void installControlAccessibility();

}  // namespace velnox
