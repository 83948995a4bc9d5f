// The application object's start-up steps and its main-window factory.
#include "app/program/BaseGraphicsApplication.h"

#include "app/ColorPicker.h"
#include "app/InstallationSettings.h"
#include "app/ProductIdentity.h"
#include "app/ErrorLogPresenter.h"
#include "app/program/AssertionReporting.h"
#include "app/program/ColorDialogPicker.h"
#include "product/widgets/FilterWindowFactory.h"
#include "settings/GeneralFilter.h"
#include "ui/FilterWindow.h"
#include "ui/TemporaryHand.h"
#include "ui/RenderErrorsDialog.h"

#include <QDir>
#include <QFile>
#include <QLocale>

// Prepares the process before any window exists: names first, then folder prefixes, and then what
// is read through them. The destructor takes the process-wide hooks back while the QApplication
// base still lives. Between the two, the object makes and initialises the main window and receives
// assertions forwarded from worker threads.
BaseGraphicsApplication::BaseGraphicsApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setOrganizationName(GetCompanyName());
    setOrganizationDomain(GetOrganizationDomain());
    setApplicationName(GetApplicationIdentifier());

    // Must precede the style sheet and translations below, whose "AppData:" paths resolve through
    // this prefix.
    QDir::setSearchPaths(QStringLiteral("AppData"), { GetProductDataFolder() });
    // Without a user folder the prefix finds nothing, rather than a folder at the file-system root.
    const QString userFolder = GetUserProductDataFolder();
    QDir::setSearchPaths(
        QStringLiteral("UserData"), userFolder.isEmpty() ? QStringList() : QStringList { userFolder });

    QFile styles(QStringLiteral("AppData:Styles.txt"));
    if (styles.open(QIODevice::ReadOnly | QIODevice::Text))
        setStyleSheet(QString::fromUtf8(styles.readAll()));
    else
        setStyleSheet(QString());

    const QString localeName = QLocale().name();
    if (productTranslator.load(
            QStringLiteral("AppData:/") + GetTranslationFileBaseName() + QLatin1Char('_') + localeName))
        productTranslationInstalled = installTranslator(&productTranslator);
    // Qt searches the translator installed last first, so Qt's own texts are looked up before the
    // product's.
    if (qtTranslator.load(QStringLiteral("AppData:/qt_") + localeName))
        qtTranslationInstalled = installTranslator(&qtTranslator);

    // The application's folder comes first; Qt's own plug-in folders (input methods, image
    // formats, icon engines, the platform) stay searched after it.
    const QString applicationFolder = applicationDirPath();
    QStringList libraryFolders = libraryPaths();
    // Removing before prepending moves the folder instead of listing it twice: [plugins, app]
    // becomes [app, plugins].
    libraryFolders.removeAll(applicationFolder);
    libraryFolders.prepend(applicationFolder);
    setLibraryPaths(libraryFolders);

    RegisterProductResources();
    SetColorPicker(std::make_shared<ColorDialogPicker>());
    DialogErrorLogPresenter::Install();
}

// After this body the translators go in reverse order of declaration, each removing itself from
// the application, which is still there because the base is destroyed last.
BaseGraphicsApplication::~BaseGraphicsApplication()
{
    SetErrorLogPresenter(nullptr);
    SetColorPicker(nullptr);
    UnregisterProductResources();
}

// Workers find this slot by its name and argument types at run time. After a change to either, the
// call fails and the assertion only reaches the console.
void BaseGraphicsApplication::QVAssertFailed(QString fileName, uint lineNumber, QString function, void* result)
{
    // The result points at an int on the waiting worker's stack, valid because that call blocks
    // until this returns.
    RunForwardedAssertion(fileName, lineNumber, function, result);
}

BaseGraphicsApplication* BaseGraphicsApplication::Instance()
{
    return qobject_cast<BaseGraphicsApplication*>(QCoreApplication::instance());
}

Qt::WindowFlags BaseGraphicsApplication::GetMainWindowFlags()
{
    // CustomizeWindowHint turns off the default title-bar hints, so only the ones listed here
    // apply.
    return Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint
        | Qt::WindowCloseButtonHint;
}

std::shared_ptr<QMainWindow> BaseGraphicsApplication::CreateMainWindow(QWidget* parent, bool genericWindow)
{
    // The window's session is made over the process-wide filter object the program start created.
    std::shared_ptr<FilterWindow> window = CreateFilterWindow(parent, genericWindow, gGeneralFilter);
    // Changing the flags hides a visible window, so a later change needs another show().
    window->setWindowFlags(GetMainWindowFlags());
    return window;
}

void BaseGraphicsApplication::InitializeMainWindow(QMainWindow& window)
{
    if (auto* filterWindow = qobject_cast<FilterWindow*>(&window))
        filterWindow->Initialize();
}

int BaseGraphicsApplication::MainWindowCancelledFlag(const QMainWindow& window)
{
    if (const auto* filterWindow = qobject_cast<const FilterWindow*>(&window))
        return filterWindow->CancelledFlag();
    // A window of another kind counts as cancelled.
    return 1;
}

QStringList BaseGraphicsApplication::GetSupportedFileSuffixes()
{
    return { QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"), QStringLiteral("tiff") };
}

bool BaseGraphicsApplication::TemporaryHandActive() const
{
    return IsTemporaryHandActive();
}

// The leading :: picks the free function; without it the name would find this member and recurse
// without end.
void BaseGraphicsApplication::SetTemporaryHandActive(bool active)
{
    ::SetTemporaryHandActive(active);
}
