// The installer: a step wizard that installs the product for the hosts found on the machine.
#include "installer/SetupController.h"
#include "base/posix/ProcessSignals.h"
#include "installer/wizard/ProductionServices.h"
#include "installer/wizard/SetupWindow.h"
#include "installer/wizard/StandardPageViews.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

int main(int argc, char** argv)
{
    // A failed write (a file-size limit, a closed pipe) is reported by the step that made it.
    IgnoreWriteFailureSignals();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);

    QWidget* dialogParent = nullptr;
    SetupController controller(MakeProductionServices(&dialogParent));
    controller.addStandardSteps();
    SetupWindow window(controller);
    dialogParent = &window;
    InstallStandardPageViews(window, controller);
    controller.start();
    window.setGeometry(QStyle::alignedRect(
        Qt::LeftToRight, Qt::AlignCenter, window.size(), QApplication::primaryScreen()->availableGeometry()));
    window.show();
    return QApplication::exec();
}
