// The filter window's state between runs: size and place, splitters, controls tab, split mode,
// and the setting of the last accepted run.
#include "ui/FilterWindow.h"

#include "base/ParameterKeys.h"
#include "base/PreferenceKeys.h"
#include "base/PreferenceWrite.h"
#include "settings/SettingsFile.h"
#include "ui/ComboNoWheel.h"
#include "ui/ControlLayoutWidget.h"
#include "ui/SettingsTreeWidget.h"

#include <QByteArray>
#include <QDataStream>
#include <QGuiApplication>
#include <QIODevice>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QSplitter>

namespace {

// Tenths of the screen's free area a window without a saved place takes in each direction.
constexpr int kDefaultScreenShare = 9;

const QString kLastMode = QStringLiteral("Last Mode");
const QString kScreens = QStringLiteral("screens");
const QString kGeometry = QStringLiteral("geometry");
const QString kMainSplit = QStringLiteral("mainSplit");
const QString kSettingsTabSplitter = QStringLiteral("SettingsTabSplitter");
// These last three keys are written inside a subgroup named after the filter, so each filter keeps
// its own tab, split mode and setting. The keys above them belong to the dialog group and are
// shared by all filters.
const QString kLastTab = QStringLiteral("last tab");
const QString kSplitMode = QStringLiteral("split mode");
const QString kLastUsed = QStringLiteral("last used");

// Writes the number of screens, then left, top, right and bottom of each one's free area as
// qint32. ScreensStillFit reads the fields in this order, so the two must change together. One
// screen with 1920 by 1040 free at the origin gives 1, 0, 0, 1919, 1039.
QByteArray ScreensRecord()
{
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    const QList<QScreen*> screens = QGuiApplication::screens();
    stream << static_cast<qint32>(screens.size());
    for (QScreen* const screen : screens) {
        const QRect area = screen->availableGeometry();
        stream << static_cast<qint32>(area.left()) << static_cast<qint32>(area.top())
               << static_cast<qint32>(area.right()) << static_cast<qint32>(area.bottom());
    }
    return record;
}

// Whether the screens the record was written on still lie within today's screens, one for one.
// A record that does not read whole counts as absent.
bool ScreensStillFit(const QByteArray& record)
{
    QDataStream stream(record);
    qint32 count = -1;
    // QDataStream leaves 0 in a number it could not read, so the status, not the count, tells an
    // empty record from one of no screens.
    stream >> count;
    if (stream.status() != QDataStream::Ok || count < 0)
        return false;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Screens added since then do no harm; a missing one rejects the record.
    if (count > screens.size())
        return false;
    for (qint32 i = 0; i < count; ++i) {
        qint32 left = 0, top = 0, right = 0, bottom = 0;
        stream >> left >> top >> right >> bottom;
        if (stream.status() != QDataStream::Ok)
            return false;
        // Screens are compared by their place in the list, and a free area may have grown but not
        // shrunk: a saved 0..1919 fits a screen that is now 2560 wide, not one of 1280.
        const QRect saved(QPoint(left, top), QPoint(right, bottom));
        if (!screens.at(i)->availableGeometry().contains(saved))
            return false;
    }
    return true;
}

} // namespace

// Layout, tab and split mode are saved however the window closes. The filter's name and its last
// used setting are stored only for an accepted run, so a cancelled one leaves the earlier values
// in place.
void FilterWindow::SaveWindowState(bool accepted)
{
    WritePreferences([this, accepted](QSettings& settings) {
        const QString shortName = session->FilterShortName();
        settings.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
        if (accepted && !shortName.isEmpty())
            settings.setValue(kLastMode, shortName);
        SaveWindowGeometry(settings);
        if (settingsSplitter)
            settings.setValue(kSettingsTabSplitter, settingsSplitter->saveState());
        if (!shortName.isEmpty()) {
            settings.beginGroup(shortName);
            // The tab index is recorded only in mode 0, the one mode in which RestoreWindowState
            // applies it; otherwise 0 is stored.
            if (controlsPane)
                settings.setValue(kLastTab, controlsPane->Mode() == 0 ? controlsPane->CurrentIndex() : 0);
            if (splitCombo)
                settings.setValue(kSplitMode, splitCombo->currentIndex());
            if (accepted) {
                QString text;
                // If the parameters cannot be written as text, the previously stored setting
                // stays.
                if (SettingsFile::WriteString(text, CurrentParameters(), shortName))
                    settings.setValue(kLastUsed, text);
            }
            settings.endGroup();
        }
        settings.endGroup();
    });
}

void FilterWindow::SaveWindowGeometry(QSettings& settings)
{
    // Stored together with the geometry, because RestoreWindowGeometry uses the saved place only
    // if this record still fits the screens.
    settings.setValue(kScreens, ScreensRecord());
    settings.setValue(kGeometry, saveGeometry());
    if (mainSplitter)
        settings.setValue(kMainSplit, mainSplitter->saveState());
}

// Applies the default place first, then lets the stored one replace it. Returning early on a
// missing or unfitting screens record therefore leaves a usable window, with the main splitter
// untouched.
void FilterWindow::RestoreWindowGeometry(QSettings& settings)
{
    // Without a saved place the window takes most of its screen, centred: the editor's panes
    // and preview need the room, and a fixed small size is widened by the panes anyway.
    const QScreen* const screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // The product comes before the division, as 9 / 10 alone would be 0 in integers. A free
        // area of 1920 by 1040 gives 1728 by 936, placed 96 from the left and 52 from the top.
        const QSize size(area.width() * kDefaultScreenShare / 10, area.height() * kDefaultScreenShare / 10);
        resize(size);
        move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    } else {
        resize(800, 600);
        move(100, 100);
    }
    const QVariant screens = settings.value(kScreens);
    if (!screens.isValid() || !ScreensStillFit(screens.toByteArray()))
        return;
    const QVariant geometry = settings.value(kGeometry);
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
    if (mainSplitter)
        mainSplitter->restoreState(settings.value(kMainSplit).toByteArray());
}

// Puts the layout back first and loads parameters only after the preference groups are closed.
// Without a filter it stops after the layout.
void FilterWindow::RestoreWindowState()
{
    const QString lastMode = ReadLastMode(session->FilterShortName());
    QSettings settings;
    settings.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
    RestoreWindowGeometry(settings);
    if (settingsSplitter)
        settingsSplitter->restoreState(settings.value(kSettingsTabSplitter).toByteArray());
    // With no last mode, the tab and split mode are looked up in the dialog group itself, where
    // SaveWindowState does not put them, so both normally come out as 0.
    if (!lastMode.isEmpty())
        settings.beginGroup(lastMode);
    if (controlsPane) {
        bool ok = false;
        const int tab = settings.value(kLastTab, 0).toInt(&ok);
        if (controlsPane->Mode() == 0 && ok)
            controlsPane->SetCurrentIndex(tab);
    }
    if (splitCombo) {
        bool ok = false;
        const int mode = settings.value(kSplitMode, 0).toInt(&ok);
        // A stored index the combo no longer has falls back to 0: with three entries, 5 becomes 0.
        // The handler is called directly because setCurrentIndex gives no change signal when the
        // index stays the same.
        splitCombo->setCurrentIndex(ok && mode >= 0 && mode < splitCombo->count() ? mode : 0);
        HandleSplitModeChange();
    }
    if (!lastMode.isEmpty())
        settings.endGroup();
    settings.endGroup();

    if (!session->HasFilter())
        return;
    if (session->ShouldLoadLastSettings()) {
        LoadLastSettings(lastMode);
        return;
    }

    // A scripted run: the host's parameters come in instead of the last used setting.
    session->LoadHostParameters();
    // Read before the controls are filled and written back afterwards, so that whatever filling
    // them does to the mark does not last.
    const bool modified = session->IsModified();
    CopyCurrentParametersToControls();
    RearmRedraw();
    session->SetModified(modified);
    UpdateWindowTitle();
    AddStepToUndoStack();
    ReselectCurrentSetting();
}
