// The install step's file primitives: make sure of a folder, copy items in replacing old ones,
// give them their owner and mode, and notice a refused authorization.
#pragma once

#include "installer/PrivilegedRunner.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class AlertPresenter;
class FileOperations;

// Every operation first tries with the user's rights and falls back to the command helper;
// owner and mode of installed items are always set through the helper. Once a privileged run
// reports a refused authorization (authDenied) every operation returns at once.
class PrivilegedFileCopy {
public:
    PrivilegedFileCopy(FileOperations& fileOperations, AlertPresenter& alerts,
        std::function<void(const QString&)> showStatus);

    // The pause between two checks for a copied item that has not shown up yet (the argument is
    // its length in microseconds); an empty function restores the sleep.
    using VerifyPause = std::function<void(unsigned long microseconds)>;
    void setVerifyPause(VerifyPause pause) { verifyPause = std::move(pause); }

    // The authorization privileged runs go through; null between installs.
    void setAuthorization(PrivilegedRunner* runner) { authorization = runner; }
    bool authDenied() const { return denied; }
    bool fileOpErrorOccurred() const { return fileError; }
    void setAuthDenied(bool value) { denied = value; }
    void setFileOpErrorOccurred(bool value) { fileError = value; }

    // Codes 5530 to 5540: the authorization was cancelled or refused.
    static bool isFatalAuthCode(int code);
    // Runs a verb through the authorization; a fatal code sets authDenied.
    PrivilegedResult runPrivileged(const QString& verb, const QStringList& operands);
    // "<user>:<group>" of the configuration.
    static QString ownerOperand();

    // Creates the folder (and its parent) with mode 0775 and the installer's owner.
    void ensureDirExists(const QString& folder);
    // Gives path and its tree the installer's owner and mode 0775 with the user's rights.
    void setAttributesRecursive(const QString& path);
    // Installs each source item into destinationFolder. An existing item is replaced only when
    // alwaysInstall is set or the version (bundles) or modification time (others) allows it;
    // a replaced item stays in place until its replacement is complete. An item that cannot be
    // installed sets fileOpErrorOccurred, shows an alert and the next item follows.
    void installSourceFiles(
        const QStringList& sources, const QString& destinationFolder, bool isBundle, bool alwaysInstall);
    // Sets fileOpErrorOccurred, logs and shows the alert for an item that could not be installed.
    int showFileErrorUI(const QString& path);

    // "CFBundleVersion" read part by part as "%04d" numbers run together: "1.2" gives 10002.
    static qint64 versionFromBundle(const QString& bundle);
    static bool isFileOkToInstallByBundleVersion(const QString& source, const QString& alreadyThere);
    static bool isFileOkToInstallByModificationTime(const QString& source, const QString& alreadyThere);

private:
    void makeFolder(const QString& folder);

    FileOperations& files;
    AlertPresenter& alerts;
    std::function<void(const QString&)> showStatus;
    VerifyPause verifyPause;
    PrivilegedRunner* authorization = nullptr;
    bool denied = false;
    bool fileError = false;
};
