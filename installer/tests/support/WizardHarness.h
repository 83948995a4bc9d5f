// The whole installer wizard over a sandbox, with every outside service replaced by a test double.
#pragma once

#include "installer/FileOperations.h"
#include "installer/InstallerServices.h"
#include "installer/ProcessList.h"
#include "installer/SetupController.h"
#include "installer/tests/support/FakePrivilegedRunner.h"
#include "installer/tests/support/InstallerSandbox.h"
#include "installer/tests/support/ScriptedAlertPresenter.h"
#include "installer/wizard/SetupWindow.h"

#include <QSet>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

class FakeProcessList : public ProcessList {
public:
    QStringList runningApplicationNames() const override { return names; }
    QStringList names;
};

// The user's own file operations, failing on chosen paths as a full or foreign folder would.
class FailingFileOperations : public LocalFileOperations {
public:
    bool copyItem(const QString& source, const QString& destination) override
    {
        return !failingCopies.contains(destination) && LocalFileOperations::copyItem(source, destination);
    }
    bool createDirectory(const QString& path, int mode) override
    {
        return !failingFolders.contains(path) && LocalFileOperations::createDirectory(path, mode);
    }
    QSet<QString> failingCopies;
    QSet<QString> failingFolders;
};

class WizardHarness {
public:
    // The sandbox lies in parentFolder (a temporary folder when empty), its payload in
    // payloadParentFolder (inside the sandbox when empty).
    explicit WizardHarness(
        const QString& parentFolder = QString(), const QString& payloadParentFolder = QString());
    ~WizardHarness();

    // The services the wizard runs with; useFakeRunner off leaves the real helper session.
    InstallerServices Services();
    // Makes the controller with the standard steps and the window, starts and shows it.
    void Start();
    void Forward();
    void Back();
    // From the licence page, agreeing, through every page that lets it go on, to the result.
    void RunToResult();
    int State() const { return controller->currentState(); }

    InstallerSandbox sandbox;
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::shared_ptr<FakeProcessList> processes = std::make_shared<FakeProcessList>();
    std::shared_ptr<FailingFileOperations> files = std::make_shared<FailingFileOperations>();
    FakePrivilegedRunner runner;
    bool useFakeRunner = true;
    // How often the running-host page looks at the processes; tests call the poll themselves
    // unless they set the shipped interval (InstallerServices' own).
    int runningHostPollMilliseconds = 3600 * 1000;
    bool authorizationAvailable = true;
    int authorizationsObtained = 0;
    std::vector<QUrl> opened;
    std::vector<FolderChoice> choices;
    // Answers of the folder chooser, one per use; "" (cancel) when empty.
    std::deque<QString> chosenFolders;
    // The status texts shown on the install page, in order.
    QStringList statusTexts;

    std::unique_ptr<SetupController> controller;
    std::unique_ptr<SetupWindow> window;
};
