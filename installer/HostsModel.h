// The model of the host step: every host found on the machine or added by the user, and its texts.
#pragma once

#include "installer/HostModel.h"
#include "installer/StepModel.h"

class HostsModel : public StepModel {
    Q_OBJECT
public:
    // Loads the texts and discovers the hosts: the "Paths" files in the user's support folder's
    // "Adobe" folder and in the user's preferences folder, then Lightroom.
    explicit HostsModel(const Sleeper& sleeper = RealSleeper(), QObject* parent = nullptr);

    QString mainLabelText() const override { return mainLabel; }
    QString stepIndicatorLabelText() const override { return stepIndicatorLabel; }
    QString informativeText() const override { return informative; }

    QString customInstallBrowseButtonText() const { return browseButtonText; }
    QString customInstallPathLabelText() const { return pathLabelText; }
    QString customInstallButtonText() const { return customButtonText; }
    QString customInstallCheckBoxText() const { return checkBoxText; }
    QString customInstallHostsExplanationText() const { return hostsExplanationText; }

    // Every host found or added, installed or not.
    const HostList& hostsArray() const { return hosts; }
    // The installed hosts in ascending displaySortOrder (list order among equals).
    HostList foundHosts() const;
    // The hosts that would take scripts or panels: none, ever.
    HostList scriptsOrPanelsHosts() const;
    void addHostAtRuntime(const std::shared_ptr<HostModel>& host);

private:
    void discoverHosts(const Sleeper& sleeper);

    QString mainLabel;
    QString stepIndicatorLabel;
    HostList hosts;
    QString informative;
    QString browseButtonText;
    QString pathLabelText;
    QString customButtonText;
    QString checkBoxText;
    QString hostsExplanationText;
};
