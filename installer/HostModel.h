// A host: an image editor found on the machine, or a folder the user names, that takes plug-in files.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class HostModel {
public:
    virtual ~HostModel();

    virtual QString hostName() const = 0;
    virtual QString appPath() const = 0;
    virtual QString plugInPath() const = 0;
    virtual QString scriptsPath() const { return QString(); }
    virtual QString panelsPath() const { return QString(); }
    virtual bool hostIsInstalled() const = 0;
    virtual bool shouldInstallScripts() const { return false; }
    virtual bool shouldInstallPanels() const { return false; }
    // The host list shows hosts in ascending order of this value.
    virtual int displaySortOrder() const = 0;

    bool hostIsSelected() const { return selected; }
    void setHostIsSelected(bool isSelected) { selected = isSelected; }

protected:
    bool selected = false;
};

using HostList = std::vector<std::shared_ptr<HostModel>>;

// Pauses the calling thread; injected so that tests do not wait.
using Sleeper = std::function<void(int milliseconds)>;
Sleeper RealSleeper();
