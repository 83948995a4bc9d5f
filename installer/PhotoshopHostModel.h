// A Photoshop or Photoshop Elements host, described by the "Paths" file the host writes.
#pragma once

#include "installer/HostModel.h"

class PhotoshopHostModel : public HostModel {
public:
    // The host named by the file's name less every " Paths", with the folders the file names.
    static std::shared_ptr<PhotoshopHostModel> initWithPathsFilePath(
        const QString& pathsFilePath, const Sleeper& sleeper = RealSleeper());
    // The host of that name, read from "<name> Paths" in the user's preferences folder.
    static std::shared_ptr<PhotoshopHostModel> initWithHostName(
        const QString& hostName, const Sleeper& sleeper = RealSleeper());

    // Reads the folders from a "Paths" file; an unreadable file is tried 4 times, 0.5 s apart.
    void initPathsFromPathFile(const QString& pathsFilePath, const Sleeper& sleeper);
    void initPathsFromHostName(const Sleeper& sleeper);

    QString hostName() const override { return name; }
    QString appPath() const override { return applicationFolder; }
    QString plugInPath() const override { return plugInFolder; }
    QString scriptsPath() const override { return scriptsFolder; }
    QString panelsPath() const override { return panelsFolder; }
    bool hostIsInstalled() const override { return installed; }
    // Neither " CS2" nor "Elements" in the name.
    bool shouldInstallScripts() const override;
    // Version 4 or later.
    bool shouldInstallPanels() const override;
    // 3000 - version for Elements, 1000 - version for the others.
    int displaySortOrder() const override;

    bool isElements() const;
    quint32 version() const;
    quint32 minorVersion() const;
    // 0 for Elements, else version().
    quint32 photoshopVersionFromDisplayName() const;
    bool hostIsAtLeastVersionCS(quint32 version) const;
    bool hostIsAtLeastVersionElements(quint32 version) const;

private:
    explicit PhotoshopHostModel(const QString& hostName);

    QString applicationFolder;
    QString plugInFolder;
    QString scriptsFolder;
    QString name;
    QString panelsFolder;
    bool installed = false;
};
