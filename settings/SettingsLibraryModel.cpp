// The settings library of a filter window: content of the two folders, the current setting and
// the file work on the user's settings.
#include "settings/SettingsLibraryModel.h"

#include "base/ParameterKeys.h"
#include "base/PreferenceKeys.h"
#include "base/PreferenceWrite.h"
#include "filter/Filter.h"
#include "settings/GeneralFilter.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardPaths>

#include <algorithm>

using namespace ParameterKeys;

namespace {

// The folder name comes from a preference, so it must not lead out of the settings root.
bool IsPlainFolderName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar::Null);
}

} // namespace

SettingsLibraryModel::SettingsLibraryModel(GeneralFilter* filter_, QObject* parent)
    : QObject(parent)
    , filter(filter_)
{
}

SettingsLibraryModel::~SettingsLibraryModel() = default;

// The root doubles as the index into contents (FactoryRoot 0, UserRoot 1), so NoRoot (-1) and
// other values must give null here instead of reaching the array.
SettingsLibraryModel::Content* SettingsLibraryModel::ContentOf(int root)
{
    return root == FactoryRoot || root == UserRoot ? &contents[root] : nullptr;
}

const SettingsLibraryModel::Content* SettingsLibraryModel::ContentOf(int root) const
{
    return root == FactoryRoot || root == UserRoot ? &contents[root] : nullptr;
}

// Every value other than UserRoot gives the factory folder, so a root from outside has to pass
// ContentOf first, as in SetFilterFolder.
QString SettingsLibraryModel::RootFolder(int root) const
{
    if (!filter)
        return QString();
    return root == UserRoot ? filter->UserSettingsFolder() : filter->FactorySettingsFolder();
}

bool SettingsLibraryModel::SetFilterFolder(int root, const QString& name)
{
    Content* content = ContentOf(root);
    if (!content)
        return false;
    // The name is kept even when it is refused below, so FilterFolderName can answer a name while
    // Folder is empty. Whether a folder is listed is therefore decided by folder, not by
    // folderName.
    content->folderName = name;
    const QString rootFolder = RootFolder(root);
    // With the root folder "/s", the name "Blur" gives "/s/Blur", while "../x" contains a slash
    // and gives an empty folder, which ListSettingFiles then answers with false.
    content->folder
        = rootFolder.isEmpty() || !IsPlainFolderName(name) ? QString() : rootFolder + QLatin1Char('/') + name;
    // A failure to create the folder is not reported here; it shows in the result of Reload, which
    // finds no such folder.
    if (root == UserRoot && !content->folder.isEmpty())
        QDir().mkpath(content->folder);
    return Reload(root);
}

bool SettingsLibraryModel::Reload(int root)
{
    Content* content = ContentOf(root);
    if (!content)
        return false;
    content->settings.clear();
    const bool listed = ListSettingFiles(content->folder, content->folderName, content->settings);
    // Without a path this drops whatever setting is current in this root. It comes before
    // Reloaded, so views hear that nothing is current before they rebuild from the new content. A
    // current setting of the other root stays.
    ForgetCurrentIn(root);
    emit Reloaded(root);
    return listed;
}

QString SettingsLibraryModel::Folder(int root) const
{
    const Content* content = ContentOf(root);
    return content ? content->folder : QString();
}

QString SettingsLibraryModel::FilterFolderName(int root) const
{
    const Content* content = ContentOf(root);
    return content ? content->folderName : QString();
}

const std::vector<ListedSetting>& SettingsLibraryModel::Settings(int root) const
{
    // A reference is returned, so an unknown root needs an empty list that outlives the call.
    static const std::vector<ListedSetting> none;
    const Content* content = ContentOf(root);
    return content ? content->settings : none;
}

QStringList SettingsLibraryModel::Categories(int root) const
{
    QStringList categories;
    for (const ListedSetting& setting : Settings(root)) {
        if (!setting.category.isEmpty() && !categories.contains(setting.category))
            categories << setting.category;
    }
    std::sort(categories.begin(), categories.end());
    return categories;
}

// The pointer leads into the root's own vector: it must not be kept across a reload, save, edit,
// placing or removal, which can move or erase the entries.
const ListedSetting* SettingsLibraryModel::Find(int root, const QString& category, const QString& name) const
{
    for (const ListedSetting& setting : Settings(root)) {
        if (setting.category == category && setting.name == name)
            return &setting;
    }
    return nullptr;
}

bool SettingsLibraryModel::Load(int root, const QString& path)
{
    // The file is read into a local map that starts from the defaults, so a failed read leaves the
    // filter object's parameters as they were.
    FilterParameters parameters = MakeDefaultImageParameters();
    if (!SettingsFile::Read(path, parameters))
        return false;
    // Set after the read, so that the root decides the mark and not a value that came with the
    // file.
    SetParameter(parameters, kIsUserSetting, root == UserRoot);
    if (filter)
        filter->LoadSettingAndNotify(parameters);
    return true;
}

bool SettingsLibraryModel::SaveableParameters(FilterParameters& parameters) const
{
    if (!filter)
        return false;
    filter->GetSaveableParameters(parameters);
    return true;
}

QString SettingsLibraryModel::FilterName() const
{
    return filter && filter->GetFilter() ? filter->GetFilter()->ShortName() : QString();
}

// All three fields are updated before the first signal, so a slot that asks this object back sees
// the new state. The modified flag falls with every change of the current setting, but is
// signalled only when it was set. A root without content becomes NoRoot with an empty path.
void SettingsLibraryModel::SetCurrent(int root, const QString& path)
{
    const bool wasModified = currentModified;
    currentRoot = ContentOf(root) ? root : NoRoot;
    currentPath = currentRoot == NoRoot ? QString() : path;
    currentModified = false;
    emit CurrentChanged(currentRoot, currentPath);
    if (wasModified)
        emit CurrentModifiedChanged(false);
}

void SettingsLibraryModel::SetCurrentModified(bool modified)
{
    // Without a current setting there is nothing to mark, so the flag cannot become true while the
    // root is NoRoot.
    if (currentRoot == NoRoot || modified == currentModified)
        return;
    currentModified = modified;
    emit CurrentModifiedChanged(modified);
}

// An empty path stands for every setting of the root; otherwise only the setting with exactly this
// path text is let go. When nothing matches, no signal is sent.
void SettingsLibraryModel::ForgetCurrentIn(int root, const QString& path)
{
    if (currentRoot != root || (!path.isEmpty() && path != currentPath))
        return;
    SetCurrent(NoRoot, QString());
}

SettingsLibrary SettingsLibraryModel::UserLibrary() const
{
    const Content& user = contents[UserRoot];
    // Built anew for each use, so it follows the latest SetFilterFolder. The root is passed on
    // only while a user folder is listed: a refused name such as ".." is still in folderName and
    // must not be joined to a real root.
    return SettingsLibrary(user.folder.isEmpty() ? QString() : RootFolder(UserRoot), user.folderName);
}

bool SettingsLibraryModel::CanWrite(SettingsLibrary::Result& result) const
{
    if (!contents[UserRoot].folder.isEmpty())
        return true;
    result.failure = tr("no folder of user settings is open");
    return false;
}

QString SettingsLibraryModel::UserPathFor(const QString& category, const QString& name) const
{
    return UserLibrary().PathFor(category, name);
}

// Takes out the first match only. The root must be one with content, as the result of ContentOf is
// used unchecked. SettingRemoved is sent even when nothing matched, so a view must cope with texts
// it does not show.
void SettingsLibraryModel::RemoveListed(int root, const QString& category, const QString& name)
{
    Content* content = ContentOf(root);
    const auto at = std::find_if(content->settings.begin(), content->settings.end(),
        [&](const ListedSetting& setting) { return setting.category == category && setting.name == name; });
    if (at != content->settings.end()) {
        // Copied first, because erase invalidates the iterator and the path is still needed to see
        // whether the removed setting was the current one.
        const QString path = at->path;
        content->settings.erase(at);
        ForgetCurrentIn(root, path);
    }
    emit SettingRemoved(root, category, name);
}

// Looks for the path as text, so it has to be spelled as it was listed. The current setting is let
// go and the signal sent even when no entry had that path.
void SettingsLibraryModel::RemoveListedFile(int root, const QString& path)
{
    Content* content = ContentOf(root);
    const auto at = std::find_if(content->settings.begin(), content->settings.end(),
        [&](const ListedSetting& setting) { return setting.path == path; });
    if (at != content->settings.end())
        content->settings.erase(at);
    ForgetCurrentIn(root, path);
    emit SettingFileRemoved(root, path);
}

// Appends without looking for duplicates or sorting: callers take out the entry being replaced
// first, and file-name order returns with the next Reload.
void SettingsLibraryModel::AddListed(int root, const ListedSetting& setting)
{
    ContentOf(root)->settings.push_back(setting);
    emit SettingAdded(root, setting);
}

SettingsLibrary::Result SettingsLibraryModel::Save(
    FilterParameters& parameters, const QString& name, const QString& category, const QString& description)
{
    SettingsLibrary::Result result;
    if (!CanWrite(result))
        return result;
    result = UserLibrary().Save(parameters, name, category, description);
    if (!result.Written())
        return result;
    // Only after a successful write, so a failed save leaves list and current setting untouched.
    // If the overwritten setting was current, none is afterwards; the caller has to make the saved
    // one current.
    RemoveListed(UserRoot, category, name);
    // The saved setting is the user's own from now on.
    SetParameter(parameters, kIsUserSetting, true);
    if (filter) {
        // Blocks the filter object's signals just for this block; they work again before AddListed
        // sends this model's own signal.
        const QSignalBlocker quiet(filter.data());
        filter->LoadSettingAndNotify(parameters);
    }
    AddListed(UserRoot, { name, category, description, result.path });
    return result;
}

SettingsLibrary::Result SettingsLibraryModel::Edit(const QString& oldPath, FilterParameters& parameters,
    const QString& name, const QString& category, const QString& description,
    const SettingsLibrary::RemoveFile& removeOld)
{
    SettingsLibrary::Result result;
    if (!CanWrite(result))
        return result;
    result = UserLibrary().Edit(oldPath, parameters, name, category, description, removeOld);
    if (!result.Written())
        return result;
    // The replaced setting (or the edited one itself, when neither name nor category changed)
    // goes; the edited one goes too unless its file stayed behind.
    RemoveListed(UserRoot, category, name);
    // Renaming "a" to "b" first drops a listed "b" that was overwritten, then "a" by its path.
    // With WrittenOldKept the file of "a" still exists, so it stays listed. This must come before
    // AddListed: when the file keeps its path, the new entry would otherwise be removed again.
    if (result.write == SettingWriteResult::Written)
        RemoveListedFile(UserRoot, oldPath);
    AddListed(UserRoot, { name, category, description, result.path });
    return result;
}

SettingsLibrary::Result SettingsLibraryModel::Place(FilterParameters& parameters, const QString& name,
    const QString& fromCategory, const QString& targetCategory, const QString& movedFrom,
    const SettingsLibrary::RemoveFile& removeOld)
{
    SettingsLibrary::Result result;
    if (!CanWrite(result))
        return result;
    result = UserLibrary().Place(parameters, targetCategory, movedFrom, removeOld);
    if (!result.Written())
        return result;
    RemoveListed(UserRoot, targetCategory, name);
    // A copy has no movedFrom and leaves its origin listed. Moving "Soft" from "A" to "B" takes
    // out "Soft" in "B", then "Soft" in "A", and adds the new one last, so that a move within one
    // category does not lose it.
    if (!movedFrom.isEmpty() && result.write == SettingWriteResult::Written)
        RemoveListed(UserRoot, fromCategory, name);
    // The description comes from the result, since placing in a new category can change the texts
    // that were read.
    AddListed(UserRoot, { name, targetCategory, result.description, result.path });
    return result;
}

bool SettingsLibraryModel::Remove(const QString& path, const SettingsLibrary::RemoveFile& removeFile)
{
    // The file goes first; if that fails, the setting stays listed and current.
    if (!removeFile(path))
        return false;
    RemoveListedFile(UserRoot, path);
    return true;
}

QString SettingsLibraryModel::ExportStartFolder() const
{
    QSettings preferences;
    preferences.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
    // The two nested groups and the key must match those in RememberExportFolder, or the
    // remembered folder is not found again.
    preferences.beginGroup(FilterName());
    QString folder = preferences.value(QLatin1String(PreferenceKeys::kExportFolder)).toString();
    if (folder.isEmpty()) {
        const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
        if (!documents.isEmpty())
            folder = documents.first();
    }
    return folder;
}

void SettingsLibraryModel::RememberExportFolder(const QString& folder) const
{
    WritePreferences([this, &folder](QSettings& preferences) {
        preferences.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
        preferences.beginGroup(FilterName());
        preferences.setValue(QLatin1String(PreferenceKeys::kExportFolder), folder);
    });
}

bool SettingsLibraryModel::Export(const QString& source, const QString& folder, QString* reason)
{
    return SettingsLibrary::Export(source, folder, reason);
}
