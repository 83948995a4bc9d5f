// The standard pages' views.
#include "installer/wizard/StandardPageViews.h"

#include "installer/HostsController.h"
#include "installer/ResultPageModel.h"
#include "installer/SetupController.h"
#include "installer/wizard/HostsPageView.h"
#include "installer/wizard/InstallPageView.h"
#include "installer/wizard/ResultPageView.h"
#include "installer/wizard/SetupWindow.h"

// Fills steps 1, 3 and 4 of the window; step 0 keeps the window's own licence view and step 2 its
// empty page.
void InstallStandardPageViews(SetupWindow& window, SetupController& controller)
{
    // Without a hosts controller step 1 gets no view, so it too shows the empty page.
    if (HostsController* hosts = controller.hostsController())
        window.setPageView(1, new HostsPageView(controller, *hosts));
    window.setPageView(3, new InstallPageView(controller));
    if (ResultPageModel* result = controller.resultPageModel())
        window.setPageView(4, new ResultPageView(*result));
}
