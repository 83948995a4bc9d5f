// The settings library of one filter window: what the factory and user folders hold, which
// setting is current, and the file work on the user's settings, with a signal for each change.
// The two trees of the settings pane are views of one such object.
#pragma once

#include "base/FilterParameters.h"
#include "settings/SettingsLibrary.h"
#include "settings/SettingsLibraryFiles.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class GeneralFilter;

// Lists <root>/<folder name> for each of the two roots (the filter object's factory and user
// settings folders) and keeps that content up to date as settings are saved, edited, placed and
// removed through it. Writes only into the user folder it lists, as settings of that folder's
// name, so that what it adds is what the next reload finds; without a user folder listed nothing
// is written. Asks nobody: a caller asks about a file in the way before it writes, and removes
// files through the RemoveFile it hands over. GUI thread only.
class SettingsLibraryModel : public QObject {
    Q_OBJECT

public:
    enum Root { NoRoot = -1, FactoryRoot = 0, UserRoot = 1 };

    // filter: the process's filter object, which gives the two settings roots and the filter's
    // name, takes loaded settings and gives the parameters to save. It must outlive this object;
    // without it every folder is empty and nothing is loaded or written.
    explicit SettingsLibraryModel(GeneralFilter* filter, QObject* parent = nullptr);
    ~SettingsLibraryModel() override;

    // Lists <root folder>/<name> of that root, the user root creating it first. Only a plain
    // folder name counts: one with "/", ".", ".." or an empty one, and an empty settings root,
    // list nothing. False when there is no such folder. Says Reloaded.
    bool SetFilterFolder(int root, const QString& name);
    // Lists the folder again; false when it does not exist. Says Reloaded.
    bool Reload(int root);
    // The folder listed; empty when there is none.
    QString Folder(int root) const;
    QString FilterFolderName(int root) const;

    // The settings of the root: as listed (in file-name order), then those written since.
    const std::vector<ListedSetting>& Settings(int root) const;
    // The categories of the root's settings, each once, in code-unit order.
    QStringList Categories(int root) const;
    // The first listed setting of that category and name (exact texts), or null.
    const ListedSetting* Find(int root, const QString& category, const QString& name) const;

    // Reads the setting file and hands the whole map, marked as the user's own or not by root, to
    // the filter object. False, with nothing loaded, when the file cannot be read.
    bool Load(int root, const QString& path);
    // The filter object's current parameters as a save would write them; false without it.
    bool SaveableParameters(FilterParameters& parameters) const;
    // The filter's short name: the subgroup of its preferences (the export folder).
    QString FilterName() const;

    // The setting made current by a view: each call says CurrentChanged, also when it is the
    // same setting again, so that every other view lets go of its own.
    void SetCurrent(int root, const QString& path);
    // Marks the current setting as shown with parameters changed since it was loaded (or not).
    void SetCurrentModified(bool modified);
    int CurrentRoot() const { return currentRoot; }
    QString CurrentPath() const { return currentPath; }
    bool IsCurrentModified() const { return currentModified; }

    // Where a user setting of that category and name is written; empty without a user folder.
    QString UserPathFor(const QString& category, const QString& name) const;
    // Writes parameters as the user setting name in category. Written: a listed user setting of
    // that category and name is replaced by the new one, and the saved setting, as the user's
    // own, becomes the filter object's current map without the filter object telling anyone.
    SettingsLibrary::Result Save(FilterParameters& parameters, const QString& name, const QString& category,
        const QString& description);
    // Writes the edited user setting at oldPath under its new identity and then removes oldPath
    // (unless it is the new file) through removeOld. Written: a listed setting of the new
    // category and name goes, the setting of oldPath goes unless its file stayed, the edited one
    // is added.
    SettingsLibrary::Result Edit(const QString& oldPath, FilterParameters& parameters, const QString& name,
        const QString& category, const QString& description, const SettingsLibrary::RemoveFile& removeOld);
    // Places the setting read into parameters, listed as name in fromCategory, among the user
    // settings in targetCategory; with a movedFrom path that file is removed after the write. Written:
    // a listed user setting name in targetCategory goes, a moved one (name in fromCategory) goes
    // unless its file stayed, the placed one is added.
    SettingsLibrary::Result Place(FilterParameters& parameters, const QString& name,
        const QString& fromCategory, const QString& targetCategory, const QString& movedFrom,
        const SettingsLibrary::RemoveFile& removeOld);
    // Removes the user setting file at path through removeFile; true (and the setting is no
    // longer listed) when it is gone.
    bool Remove(const QString& path, const SettingsLibrary::RemoveFile& removeFile);

    // The folder an export starts in: the one chosen last for this filter, else the first
    // documents folder, else empty.
    QString ExportStartFolder() const;
    // Remembers the folder chosen for this filter's exports, before anything is copied.
    void RememberExportFolder(const QString& folder) const;
    // Copies the setting file whole into folder (SettingsLibrary::Export).
    static bool Export(const QString& source, const QString& folder, QString* reason = nullptr);

signals:
    // The root's content was listed afresh.
    void Reloaded(int root);
    // The listed setting of that category and name left the root (a view takes its item out by
    // these texts).
    void SettingRemoved(int root, const QString& category, const QString& name);
    // The setting of that file left the root.
    void SettingFileRemoved(int root, const QString& path);
    // A setting was added to the root.
    void SettingAdded(int root, const ListedSetting& setting);
    // A view made a setting current (root NoRoot: none is now).
    void CurrentChanged(int root, const QString& path);
    void CurrentModifiedChanged(bool modified);

private:
    struct Content {
        QString folderName;
        QString folder;
        std::vector<ListedSetting> settings;
    };

    Content* ContentOf(int root);
    const Content* ContentOf(int root) const;
    QString RootFolder(int root) const;
    SettingsLibrary UserLibrary() const;
    // False, with the result's failure said, when no user folder is listed to write into.
    bool CanWrite(SettingsLibrary::Result& result) const;
    void RemoveListed(int root, const QString& category, const QString& name);
    void RemoveListedFile(int root, const QString& path);
    void AddListed(int root, const ListedSetting& setting);
    void ForgetCurrentIn(int root, const QString& path = QString());

    QPointer<GeneralFilter> filter;
    Content contents[2];
    int currentRoot = NoRoot;
    QString currentPath;
    bool currentModified = false;
};
