// Lightroom as a host: installed when its external-editor preset folder exists.
#pragma once

#include "installer/HostModel.h"

class LightRoomHostModel : public HostModel {
public:
    // Installed when PlugInFilesModel::lightRoomPresetDir() is a folder; starts selected.
    explicit LightRoomHostModel(const QString& hostName);

    QString hostName() const override { return host_name; }
    QString appPath() const override { return lightroom_app_path; }
    QString plugInPath() const override { return QString(); }
    bool hostIsInstalled() const override { return installed; }
    int displaySortOrder() const override { return 5000; }

    // The text of an external-editor preset for the application appName in the applications
    // folder, as a Lua table: a fresh UUID, the product name, TIFF at 16 bits in ProPhoto RGB,
    // 240 dpi. Nothing in the installer writes it.
    static QString templateFileTextWithAppName(const QString& appName);

private:
    bool installed = false;
    QString host_name;
    QString lightroom_app_path; // never set
};
