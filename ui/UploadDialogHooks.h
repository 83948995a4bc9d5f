// What the upload dialog needs from outside itself: the browser, message boxes, the credential
// store and the membership poll's interval; tests replace them.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;
class SecretStore;

struct UploadDialogHooks {
    // Opens an address in the user's browser; false when it could not.
    std::function<bool(const QUrl& address)> openUrl;
    // Runs a modal message box and returns the button pressed.
    std::function<QMessageBox::StandardButton(QWidget* parent, QMessageBox::Icon icon, const QString& title,
        const QString& text, QMessageBox::StandardButtons buttons)>
        messageBox;
    // Where the account's token is kept; never the preference store.
    std::shared_ptr<SecretStore> secretStore;
    // How long the dialog waits between two questions about the user's group membership.
    int groupPollMilliseconds = 2000;
};

// The hooks in effect. Until SetUploadDialogHooks: the desktop's browser, QMessageBox, the
// file-backed secret store in its default folder and 2000 ms.
UploadDialogHooks CurrentUploadDialogHooks();
// Replaces them; a hook left empty keeps its default. GUI thread.
void SetUploadDialogHooks(const UploadDialogHooks& hooks);
// Restores the defaults.
void ResetUploadDialogHooks();
