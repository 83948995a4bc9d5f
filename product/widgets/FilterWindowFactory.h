// The product's window factory: the editor window for a filter, generic or the product's own.
#pragma once

#include <memory>

class FilterWindow;
class GeneralFilter;
class QWidget;

// A new editor window, not yet initialized (the caller runs FilterWindow::Initialize next): the
// generic FilterWindow when generic is true, else the product's TolvanDialog. Both windows make
// their session over filterObject (the filter, the current map and the host), which must outlive
// the window.
//
// The window belongs to the returned pointer and to its Qt parent alike: whichever lets go first
// destroys it, and the other then finds nothing left to delete. GUI thread only.
std::shared_ptr<FilterWindow> CreateFilterWindow(QWidget* parent, bool generic, GeneralFilter* filterObject);
