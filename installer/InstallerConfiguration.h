// Every folder and setting the installer reads from or writes to, from one place.
#pragma once

#include <QString>

// Build-time defaults (the install prefix, the privilege tool, the owner group) and run-time ones
// (the XDG folders, the folder of the installer's executable); each field can be overridden, and
// tests install a temporary set with setCurrent().
struct InstallerConfiguration {
    // The root of the disk the payload's "HD" folder mirrors; "/" in real use.
    QString targetRoot;
    // The install prefix, as configured at build time ("/usr/local").
    QString installPrefix;
    // The XDG data home: the user's support folder.
    QString userSupportFolder;
    // The XDG config home: the user's preferences folder.
    QString userPreferencesFolder;
    // The payload: the folders "files", "PlugIn", "AutoLayer" and "Standalone".
    QString payloadFolder;
    // The system's privilege tool and the command helper it starts.
    QString privilegeTool;
    QString helperPath;
    // The owner installed items get: the current user and the administrators' group.
    QString userName;
    QString ownerGroup;

    // The prefix's "share" below the target root: the local support folder.
    QString localSupportFolder() const;
    // The prefix's "lib" below the target root: the applications folder.
    QString applicationsFolder() const;

    // The defaults. Environment variables override some for trying the installer out:
    // TOLVAN_INSTALLER_TARGET_ROOT, TOLVAN_INSTALLER_PAYLOAD, TOLVAN_INSTALLER_PRIVILEGE_TOOL
    // and TOLVAN_INSTALLER_HELPER.
    static InstallerConfiguration Defaults();

    // The configuration in force; Defaults() until setCurrent() is called. Main thread only.
    static const InstallerConfiguration& current();
    static void setCurrent(const InstallerConfiguration& configuration);
};
