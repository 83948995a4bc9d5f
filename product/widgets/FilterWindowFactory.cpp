// The product's window factory.
#include "product/widgets/FilterWindowFactory.h"

#include "product/widgets/TolvanDialog.h"
#include "ui/FilterWindow.h"

std::shared_ptr<FilterWindow> CreateFilterWindow(QWidget* parent, bool generic, GeneralFilter* filterObject)
{
    FilterWindow* const window
        = generic ? new FilterWindow(filterObject, parent) : new TolvanDialog(filterObject, parent);
    // A parent deletes its children; the pointer then must not delete the window again.
    const QPointer<FilterWindow> alive(window);
    return std::shared_ptr<FilterWindow>(window, [alive](FilterWindow*) { delete alive.data(); });
}
