// Removing and replacing setting files, with the user's say.
#include "ui/SettingFileQuestions.h"

#include "app/ProductIdentity.h"
#include "base/TranslationContext.h"
#include "ui/SettingsMessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The texts belong to the setting properties dialog's translations.
constexpr TranslationContext Translate("EditSettingsDlg");

// exists() follows links, so a link whose target is gone reads as absent; isSymLink still finds
// it, and the path counts as occupied. An empty path never does.
bool SomethingAt(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

bool RemoveSettingFile(QWidget* parent, const QString& path)
{
    // The order matters: QFile::remove fails on a missing file, so absence is tested first and
    // counts as success without a box.
    if (!SomethingAt(path) || QFile::remove(path))
        return true;
    SettingsMessageBoxRequest request;
    request.parent = parent;
    request.title = GetProductName();
    request.icon = QMessageBox::Critical;
    request.text
        = Translate("The file '%1' could not be deleted.\n Please make sure it is writable and that is not "
                    "opened by another process.")
              .arg(path);
    request.buttons = QMessageBox::Ok;
    // The answer is dropped because OK is the only button; the caller learns of the failure from
    // the return value.
    AskSettingsMessageBox(request);
    return false;
}

bool ConfirmReplaceSettingFile(QWidget* parent, const QString& path, const QString& settingName)
{
    if (!SomethingAt(path))
        return true;
    SettingsMessageBoxRequest request;
    request.parent = parent;
    request.title = GetProductName();
    request.icon = QMessageBox::Question;
    request.text
        = Translate(" '%1' already exists. Would you like to replace it? This operation cannot be undone")
              .arg(settingName);
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    // Yes is what the Enter key picks; closing the box is handled apart from that below.
    request.defaultButton = QMessageBox::Yes;
    // Only an explicit Yes replaces: a box closed without an answer (its title bar, a
    // termination signal) is No.
    return AskSettingsMessageBox(request) == QMessageBox::Yes;
}

QString SettingFileNotWrittenText(const QString& path, const QString& reason)
{
    // The sentences below add their own full stop, so those at the end of the reason go first: "
    // Access denied.. " becomes "Access denied" and is shown with one stop.
    QString because = reason.trimmed();
    while (because.endsWith(QLatin1Char('.')))
        because.chop(1);
    if (path.isEmpty())
        return Translate("The setting could not be written: %1.").arg(because);
    // Both values go into a single arg call, so a "%2" inside the path is kept as text and not
    // filled with the reason.
    return Translate("The file '%1' could not be written: %2.").arg(QDir::toNativeSeparators(path), because);
}
