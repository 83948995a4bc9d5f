// The upload dialog's hooks and their defaults.
#include "ui/UploadDialogHooks.h"

#include "share/FileSecretStore.h"

#include <QDesktopServices>

namespace {

UploadDialogHooks DefaultHooks()
{
    UploadDialogHooks hooks;
    hooks.openUrl = [](const QUrl& address) { return QDesktopServices::openUrl(address); };
    hooks.messageBox = [](QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                           QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, title, text, buttons, parent);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    hooks.secretStore = std::make_shared<FileSecretStore>(FileSecretStore::DefaultFolder());
    return hooks;
}

// Holds the hooks as they were set, empty ones included; built on first use.
UploadDialogHooks& Installed()
{
    static UploadDialogHooks hooks;
    return hooks;
}

} // namespace

UploadDialogHooks CurrentUploadDialogHooks()
{
    // A copy, so the defaults filled in below never reach the installed set, and a later
    // SetUploadDialogHooks leaves hooks already handed out unchanged.
    UploadDialogHooks hooks = Installed();
    // The defaults are built only when a hook is missing, since each DefaultHooks call creates a
    // new FileSecretStore.
    if (!hooks.openUrl || !hooks.messageBox || !hooks.secretStore) {
        const UploadDialogHooks defaults = DefaultHooks();
        if (!hooks.openUrl)
            hooks.openUrl = defaults.openUrl;
        if (!hooks.messageBox)
            hooks.messageBox = defaults.messageBox;
        if (!hooks.secretStore)
            hooks.secretStore = defaults.secretStore;
    }
    // A poll interval of 0 is kept, while a time limit of 0 is replaced: -1 becomes 2000 here.
    if (hooks.groupPollMilliseconds < 0)
        hooks.groupPollMilliseconds = UploadDialogHooks::kDefaultGroupPollMilliseconds;
    if (hooks.uploadTimeLimitMilliseconds <= 0)
        hooks.uploadTimeLimitMilliseconds = PhotoUploadRun::kDefaultRequestTimeLimitMilliseconds;
    return hooks;
}

void SetUploadDialogHooks(const UploadDialogHooks& hooks)
{
    // Nothing is merged: a hook left empty here drops the one set earlier.
    Installed() = hooks;
}

void ResetUploadDialogHooks()
{
    Installed() = UploadDialogHooks();
}
