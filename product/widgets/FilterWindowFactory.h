// The product's window factory: the editor window for a filter, generic or the product's own.
#pragma once

#include <memory>

class Filter;
class FilterWindow;
class QWidget;

// A new editor window, not yet initialized (the caller runs FilterWindow::Initialize next): the
// generic FilterWindow when generic is true, else the product's TolvanDialog. Both windows reach
// their filter, the current map and the host only through the process-wide filter object, so
// filter must be that object's filter; the window keeps no reference to it.
//
// The window belongs to the returned pointer and to its Qt parent alike: whichever lets go first
// destroys it, and the other then finds nothing left to delete. GUI thread only.
std::shared_ptr<FilterWindow> CreateFilterWindow(
    QWidget* parent, bool generic, const std::shared_ptr<Filter>& filter);
