// What the upload dialog needs from outside itself: the browser, message boxes, the credential
// store, the membership poll's interval and an upload's time limit; tests replace them.
#pragma once

#include "share/PhotoUploadRun.h"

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
    int groupPollMilliseconds = kDefaultGroupPollMilliseconds;
    // How long one request of an upload run (a photo's upload, a photoset or pool request) may
    // take before it is stopped and reported as failed.
    int uploadTimeLimitMilliseconds = PhotoUploadRun::kDefaultRequestTimeLimitMilliseconds;

    static constexpr int kDefaultGroupPollMilliseconds = 2000;
};

// The hooks in effect. Until SetUploadDialogHooks: the desktop's browser, QMessageBox, the
// file-backed secret store in its default folder, 2000 ms and five minutes. A negative poll
// interval or a time limit of 0 or less reads as its default.
UploadDialogHooks CurrentUploadDialogHooks();
// Replaces them; a hook left empty keeps its default. GUI thread.
void SetUploadDialogHooks(const UploadDialogHooks& hooks);
// Restores the defaults.
void ResetUploadDialogHooks();
