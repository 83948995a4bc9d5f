// The application object: the process's identity, its folder prefixes, style sheet, translations
// and plug-in search, and what the rest of the system asks of "the application".
#pragma once

#include <QApplication>
#include <QStringList>
#include <QTranslator>

#include <memory>

class QMainWindow;

// Construction, in this order: organisation name "Quorvane", organisation domain (the
// installation's), application name "tolvan3" (so preferences live in
// <XDG config home>/Quorvane/tolvan3.conf); the search paths "AppData" (the product data folder)
// and "UserData" (the user's product folder, left without a path when there is none); the style
// sheet "AppData:Styles.txt" (UTF-8; none when missing); the product's and Qt's translations for
// the default locale, "AppData:/Tolvan 3_<locale>" and "AppData:/qt_<locale>" (.qm, names
// shortened at '_' and '.'), each installed only when it loads; the application's folder put first
// among Qt's plug-in folders; the product's compiled-in icons, cursors and logos; the colour dialog
// as the adapters' colour picker; and the error box as the render batches' error log presenter.
class BaseGraphicsApplication : public QApplication {
    Q_OBJECT

public:
    BaseGraphicsApplication(int& argc, char** argv);
    // Removes the Qt translation, then the product's; unregisters the product's resources.
    ~BaseGraphicsApplication() override;

    // The running application object, or null when the QApplication is of another kind.
    static BaseGraphicsApplication* Instance();

    // Title bar, maximise and close buttons, customised hints; no minimise button.
    virtual Qt::WindowFlags GetMainWindowFlags();
    // A new main window owned by the returned pointer, with the main window's flags: the generic
    // filter window when asked for, otherwise the product's editor (TolvanDialog). A window made
    // with a parent may also be deleted by that parent; the pointer then deletes nothing.
    virtual std::shared_ptr<QMainWindow> CreateMainWindow(QWidget* parent, bool genericWindow);
    // What the application asks of its main window, a filter window (nothing of any other kind):
    // building it right after construction, and whether it was cancelled (1) or accepted (0).
    static void InitializeMainWindow(QMainWindow& window);
    static int MainWindowCancelledFlag(const QMainWindow& window);
    // "jpg", "jpeg", "tif", "tiff": lower case, without the dot; callers lower-case a file's suffix.
    virtual QStringList GetSupportedFileSuffixes();

    // True while the Space key holds the preview's temporary hand tool. The state is the
    // process-wide one the filter window's keys set.
    bool TemporaryHandActive() const;
    void SetTemporaryHandActive(bool active);

    // Whether the product's and Qt's translations were found and installed.
    bool HasProductTranslation() const { return productTranslationInstalled; }
    bool HasQtTranslation() const { return qtTranslationInstalled; }

public slots:
    // The one slot other threads invoke (by name, blocking): runs the installed assertion handler
    // on the GUI thread for a worker's assertion, which waits for the answer in result (an int).
    void QVAssertFailed(QString fileName, uint lineNumber, QString function, void* result);

private:
    QTranslator productTranslator;
    QTranslator qtTranslator;
    bool productTranslationInstalled = false;
    bool qtTranslationInstalled = false;
};
