// One tree of the settings library: the factory settings or the user's own, by category.
#pragma once

#include "base/FilterParameters.h"
#include "settings/SettingsLibraryModel.h"

#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

#include <functional>

class QDrag;
class QDropEvent;
struct SettingDragPayload;

// Shows the settings of one root of a settings library (SettingsLibraryModel), grouped by
// category: settings without a category first, then one item per category in code-unit order
// (case matters), each holding its settings. A setting item has no children; its text is the
// setting's name, its Qt::UserRole data the absolute path of its file and its tooltip the wrapped
// description (or the name). A category item holds at least one setting.
//
// Selecting a setting loads it into the library's filter object and makes it the library's
// current setting, so at most one of the library's trees then has a current setting. The user
// tree (kind 1) also saves the current parameters as a new setting, deletes, edits and exports
// settings from its context menu and accepts settings dropped from either tree of its library: a
// factory setting is copied, a user setting moved to the target category. The library does the
// file work (every file is written before the file it replaces is removed) and the tree follows
// the changes it reports. GUI thread only.
class SettingsTreeWidget : public QTreeWidget {
    Q_OBJECT

public:
    enum Kind { FactoryTree = 0, UserTree = 1 };

    // A tree without a parent (the caller's layout adopts it) over the root `kind` of library,
    // which should outlive it (without one the tree lists nothing and writes nothing).
    // autoRotateOption: whether its properties dialog offers "Auto-rotate size".
    SettingsTreeWidget(int kind, bool autoRotateOption, SettingsLibraryModel* library);
    ~SettingsTreeWidget() override;

    int Kind() const { return kind; }
    SettingsLibraryModel* Library() const { return library; }
    // The folder listed; empty when there is none.
    QString Folder() const;
    QString FilterFolderName() const;

    // Has the library list <settings root>/<name> of this tree's root
    // (SettingsLibraryModel::SetFilterFolder); the files must name the filter `name`. Only the
    // user tree accepts drops.
    void SetFilterFolder(const QString& name);
    void SetHeaderText(const QString& text);

    // Selects the setting now or, deferred, 100 ms later. load: load it even when it was
    // selected already; otherwise it is selected without loading. clear: then clear the
    // selection again, so it is shown but not selected.
    void SelectSetting(const QString& category, const QString& name, bool load, bool clear, bool deferred);
    // Whether the tree lists the setting; false when two top-level items carry the category's text.
    bool ContainsSetting(const QString& category, const QString& name) const;
    // The setting item of that name in that category (exact texts), or null.
    QTreeWidgetItem* FindSettingItem(const QString& name, const QString& category) const;
    // Reads the file and hands the whole map to the library's filter object; nothing happens when
    // it cannot be read.
    void LoadSettingFile(const QString& path);
    // A new setting item, in its category (made when missing, and expanded) and in order.
    QTreeWidgetItem* InsertSettingItem(
        const QString& name, const QString& category, const QString& path, const QString& description);
    // Places a top-level item: a setting before the categories, among the settings by text; a
    // category among the categories by text. Texts compare by UTF-16 code units.
    void InsertTopLevelItemSorted(QTreeWidgetItem* item);
    // Deletes the listed setting (exact texts) and its category when that is left empty.
    void RemoveSettingItem(const QString& category, const QString& name);
    // Deletes the item, and its category when that is left empty.
    void RemoveItem(QTreeWidgetItem* item);
    bool IsSettingSelected() const;
    // Starts the drag of the setting under the last left press.
    void StartSettingDrag();
    // On the factory tree, writes "FactorySettingsList.xml" in the current folder: the factory
    // settings by category. The user tree writes nothing.
    void WriteFactorySettingsList();

    // A description as a tooltip: up to 39 characters unchanged, longer ones broken into lines
    // of about 40 characters at blanks.
    static QString WrapDescription(const QString& text);
    // 'SEna', 'SEca' and 'SEde', and the entries of the system locale (GetSystemLocaleName) in
    // the three name maps; other locales' entries stay.
    static void SetSettingIdentity(
        FilterParameters& parameters, const QString& name, const QString& category, const QString& description);
    // Runs the properties dialog over this tree. True when the user accepted: then the three
    // texts (the description trimmed) and, with the option, 'SSa8' hold the choices.
    bool RunPropertiesDialog(QString& name, QString& category, QString& description, FilterParameters& parameters,
        bool autoRotateOption, bool newSetting);

signals:
    // After every run of the selection handler on a setting that was not to be skipped.
    void AddUndoStep();
    // Declared for listeners; never emitted.
    void SettingSelected();
    // After a selected setting has been handed to the filter object.
    void SettingLoadedFromControl();
    // A save has written the setting `name`; nothing is said when it was refused, cancelled or failed.
    void SettingSaved(const QString& name);

public slots:
    // Has the library list the folder again, and shows it; false when the folder does not exist.
    bool PopulateList();
    void NewItemSelected();
    // Saves the current parameters as a setting of the user folder (user tree only).
    void onSaveCurrentSetting();
    void movetoNextSetting();
    void movetoPreviousSetting();
    void ItemClicked(QTreeWidgetItem* item, int index);
    void onDeleteSetting();
    void onExportSetting();
    void onEditSetting();
    void SelectSettingInTree();

protected:
    // Return and Enter load the setting the tree is on, as a click does; the tree keeps them and
    // Escape, so that they never reach the window as OK or Cancel.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QTreeWidgetItem* ContextItem() const;
    QTreeWidgetItem* LastSelectedItem() const;
    // Rebuilds the items from the settings the library lists for this tree's root.
    void ShowListedSettings();
    // Whether object is a tree over this tree's library (of that kind; any with a negative one).
    bool IsViewOfSameLibrary(const QObject* object, int treeKind) const;
    // The tree the stepping slots move in.
    SettingsTreeWidget* SteppedTree() const;
    // The setting item of that file: the context item when it is that, else the first.
    QTreeWidgetItem* SettingItemOfFile(const QString& path) const;
    // Moves the current item of `tree` to the next or previous setting.
    static void Step(SettingsTreeWidget* tree, bool forward);
    QTreeWidgetItem* MakeSettingItem(const QString& name, const QString& path, const QString& description) const;
    QStringList CategoryTexts() const;
    // The payload of an acceptable drop: from a tree of this tree's library, with the file in the
    // folder of the root its first field names.
    bool AcceptableDrop(const QDropEvent& event, SettingDragPayload& payload) const;
    QString DropTargetCategory(const QPoint& position, const SettingDragPayload& payload) const;
    void ShowMessage(QMessageBox::Icon icon, const QString& text);

    const QPointer<SettingsLibraryModel> library;
    const int kind;
    QPersistentModelIndex contextItem;
    QPersistentModelIndex lastSelectedItem;
    QPoint pressPosition;
    bool dragArmed = false;
    const bool autoRotateOption;
    bool skipNextLoad = false;
    QString pendingCategory;
    QString pendingName;
    bool pendingLoad = false;
    bool pendingClear = false;
    bool dragging = false;
};

// Where the export command asks for a folder: a folder chooser over parent starting at
// startFolder, answering the chosen folder or empty for cancel. Tests put a stand-in in its
// place; null brings the file dialog back. Returns the previous chooser.
using ExportFolderChooser = std::function<QString(QWidget* parent, const QString& startFolder)>;
ExportFolderChooser SetExportFolderChooser(ExportFolderChooser chooser);

// How a setting drag runs: QDrag::exec with the move action, or in tests a stand-in (the
// offscreen platform ends every drag at once). Null brings QDrag::exec back.
using SettingDragRunner = std::function<Qt::DropAction(QDrag& drag)>;
SettingDragRunner SetSettingDragRunner(SettingDragRunner runner);

// Where a drop's source comes from: QDropEvent::source(), or in tests a stand-in, since a drop
// event made by a test has no drag of this process behind it. Null brings source() back.
using DropSourceLookup = std::function<QObject*(const QDropEvent& event)>;
DropSourceLookup SetDropSourceLookup(DropSourceLookup lookup);
