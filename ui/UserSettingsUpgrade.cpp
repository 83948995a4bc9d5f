// Running the settings upgrade for the user.
#include "ui/UserSettingsUpgrade.h"

#include "settings/SettingsUpgrade.h"
#include "ui/SettingsUpgradeReportDialog.h"

#include <QGuiApplication>
#include <QString>

namespace {

// The wait cursor over the whole application while the object lives.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

bool UpgradeUserSettings(QWidget* reportParent, const Filter* filter)
{
    QString report;
    bool written = false;
    {
        const WaitCursor waitCursor;
        written = UpgradeSettingsFolders(filter, report);
    }
    if (!report.isEmpty()) {
        SettingsUpgradeReportDialog dialog(report, reportParent);
        dialog.exec();
    }
    return written;
}
