// The factory and user trees of the settings library.
#include "ui/SettingsTreeWidget.h"

#include "app/ProductIdentity.h"
#include "base/ParameterKeys.h"
#include "settings/SettingDragPayload.h"
#include "settings/SettingFileNames.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsLibrary.h"
#include "settings/SettingsLibraryFiles.h"
#include "settings/SettingsLibraryModel.h"
#include "ui/EditSettingsDlg.h"
#include "ui/SettingFileQuestions.h"
#include "ui/SettingsMessageBox.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <map>
#include <utility>

using namespace ParameterKeys;

namespace {

// GUI thread only, like the trees.
ExportFolderChooser gExportFolderChooser;
// Runs in place of QDrag::exec when set, so that a drag can be played without the platform's own
// drag loop.
SettingDragRunner gSettingDragRunner;
// Answers which object a drop came from in place of QDropEvent::source() when set.
DropSourceLookup gDropSourceLookup;

const int kDeferredSelectionMilliseconds = 100;

// A setting has no children; a category has at least one.
bool IsSetting(const QTreeWidgetItem* item)
{
    // Null gives false, so results of itemAt or ContextItem can be passed in directly. The test is
    // purely structural: a category left without children would pass for a setting, so the code
    // below never leaves one in the tree.
    return item && item->childCount() == 0;
}

// MakeSettingItem stores the file path under this role. Category items carry none and give an
// empty string.
QString ItemPath(const QTreeWidgetItem* item)
{
    return item->data(0, Qt::UserRole).toString();
}

// The tree is two levels deep, so the parent's text is the whole category; a top-level setting has
// the empty one.
QString CategoryOf(const QTreeWidgetItem* item)
{
    return item->parent() ? item->parent()->text(0) : QString();
}

} // namespace

// One library serves both trees: its signals name a root, and each handler acts only when that
// root is this tree's kind. The library may be null, in which case nothing is connected and the
// tree stays empty. Passing this as context ends the connections with the tree.
SettingsTreeWidget::SettingsTreeWidget(int treeKind, bool autoRotate, SettingsLibraryModel* settingsLibrary)
    : QTreeWidget(nullptr)
    , library(settingsLibrary)
    , kind(treeKind)
    , autoRotateOption(autoRotate)
{
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIndentation(15);
    setStyleSheet(QStringLiteral("QTreeView { font-size:11pt; }"));
    connect(this, &QTreeWidget::itemSelectionChanged, this, &SettingsTreeWidget::NewItemSelected);
    // The selection signal and the click signal both end in NewItemSelected; the click is needed
    // because a click on the already selected item changes no selection.
    connect(this, &QTreeWidget::itemClicked, this, &SettingsTreeWidget::ItemClicked);
    if (library) {
        connect(library, &SettingsLibraryModel::Reloaded, this, [this](int root) {
            if (root == kind)
                ShowListedSettings();
        });
        connect(library, &SettingsLibraryModel::SettingRemoved, this,
            [this](int root, const QString& category, const QString& name) {
                if (root == kind)
                    RemoveSettingItem(category, name);
            });
        // This signal brings only a path, so the item is searched for first; RemoveItem accepts
        // the null that results when no item has that path.
        connect(library, &SettingsLibraryModel::SettingFileRemoved, this, [this](int root, const QString& path) {
            if (root == kind)
                RemoveItem(SettingItemOfFile(path));
        });
        connect(library, &SettingsLibraryModel::SettingAdded, this, [this](int root, const ListedSetting& setting) {
            if (root == kind)
                InsertSettingItem(setting.name, setting.category, setting.path, setting.description);
        });
        // At most one of the library's views has a current setting.
        connect(library, &SettingsLibraryModel::CurrentChanged, this, [this](int root, const QString&) {
            if (root != SettingsLibraryModel::NoRoot && root != kind)
                setCurrentItem(nullptr);
        });
    }
}

SettingsTreeWidget::~SettingsTreeWidget()
{
    // The base class's teardown changes the selection; this object's handler must not run then.
    blockSignals(true);
}

QString SettingsTreeWidget::Folder() const
{
    return library ? library->Folder(kind) : QString();
}

QString SettingsTreeWidget::FilterFolderName() const
{
    return library ? library->FilterFolderName(kind) : QString();
}

// Sets up the tree for its kind and then switches the folder. Without a library no Reloaded signal
// can arrive, so the tree is cleared directly.
void SettingsTreeWidget::SetFilterFolder(const QString& name)
{
    if (kind == UserTree) {
        SetHeaderText(tr("User Settings"));
        // Only the user tree takes drops. Drag events reach an item view through its viewport, so
        // the viewport must accept them as well.
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
    } else {
        SetHeaderText(tr("Factory Settings"));
    }
    if (library)
        library->SetFilterFolder(kind, name);
    else
        ShowListedSettings();
}

void SettingsTreeWidget::SetHeaderText(const QString& text)
{
    setHeaderLabel(text);
}

// False without a library, after emptying the tree.
bool SettingsTreeWidget::PopulateList()
{
    if (library)
        return library->Reload(kind);
    ShowListedSettings();
    return false;
}

// Rebuilds the tree from the library's list: settings without a category come first, then the
// categories. clear() deletes every item, so a QTreeWidgetItem pointer held across a call that may
// lead here dangles; code that must survive it keeps a QPersistentModelIndex instead.
void SettingsTreeWidget::ShowListedSettings()
{
    clear();
    lastSelectedItem = QPersistentModelIndex();
    if (!library)
        return;
    const std::vector<ListedSetting>& settings = library->Settings(kind);

    // Ordered by QString's operator<, which compares UTF-16 code units: "Zoom" before "apple".
    std::map<QString, QTreeWidgetItem*> categories;
    for (const ListedSetting& setting : settings) {
        QTreeWidgetItem* item = MakeSettingItem(setting.name, setting.path, setting.description);
        if (setting.category.isEmpty()) {
            addTopLevelItem(item);
            continue;
        }
        // operator[] creates a null entry for a new category, and the reference lets the
        // assignment below fill that same entry, so each category gets one item.
        QTreeWidgetItem*& category = categories[setting.category];
        if (!category) {
            category = new QTreeWidgetItem();
            category->setText(0, setting.category);
        }
        category->addChild(item);
    }
    // Only the settings without a category are in the tree yet.
    sortItems(0, Qt::AscendingOrder);
    // Appending in map order puts the categories after the sorted settings. sortChildren works
    // through the tree's model, so a category has to join the tree before its children can be
    // sorted.
    for (const auto& entry : categories) {
        addTopLevelItem(entry.second);
        entry.second->sortChildren(0, Qt::AscendingOrder);
    }
}

// The new item belongs to no tree yet; the caller must insert it, which passes ownership on. The
// name serves as the tooltip when there is no description.
QTreeWidgetItem* SettingsTreeWidget::MakeSettingItem(
    const QString& name, const QString& path, const QString& description) const
{
    auto* item = new QTreeWidgetItem();
    item->setText(0, name);
    item->setData(0, Qt::UserRole, path);
    item->setData(0, Qt::ToolTipRole, description.isEmpty() ? name : WrapDescription(description));
    return item;
}

// Breaks a tooltip text at spaces, never inside a word. A line ends once it holds more than 40
// characters with its trailing space: with nine-letter words four make exactly 40 and stay open,
// the fifth makes 50 and the break follows it. Texts of up to 39 characters come back unchanged.
QString SettingsTreeWidget::WrapDescription(const QString& text)
{
    if (text.size() <= 39)
        return text;
    QString result;
    int lineStart = 0;
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    for (const QString& piece : pieces) {
        result += piece;
        // A piece that brings its own line break restarts the count, so that the text before it
        // does not force another break too early.
        if (piece.contains(QLatin1Char('\n')))
            lineStart = result.size();
        result += QLatin1Char(' ');
        if (result.size() - lineStart > 40) {
            result += QLatin1Char('\n');
            lineStart = result.size();
        }
    }
    return result;
}

// A negative treeKind accepts either kind. A null object, another sort of widget or a tree without
// a library gives false, so callers may use the library once this has returned true.
bool SettingsTreeWidget::IsViewOfSameLibrary(const QObject* object, int treeKind) const
{
    const auto* tree = qobject_cast<const SettingsTreeWidget*>(object);
    return tree && library && tree->library == library && (treeKind < 0 || tree->kind == treeKind);
}

// Tries the item under the open context menu first and walks the whole tree only when that one has
// another path. Null when no setting has the path.
QTreeWidgetItem* SettingsTreeWidget::SettingItemOfFile(const QString& path) const
{
    QTreeWidgetItem* context = ContextItem();
    if (IsSetting(context) && ItemPath(context) == path)
        return context;
    for (QTreeWidgetItemIterator it(const_cast<SettingsTreeWidget*>(this)); *it; ++it) {
        if (IsSetting(*it) && ItemPath(*it) == path)
            return *it;
    }
    return nullptr;
}

// The persistent index follows its row through insertions and sorting and turns invalid when the
// row is deleted, so this gives null and not a dangling pointer.
QTreeWidgetItem* SettingsTreeWidget::LastSelectedItem() const
{
    return lastSelectedItem.isValid() ? itemFromIndex(lastSelectedItem) : nullptr;
}

QTreeWidgetItem* SettingsTreeWidget::ContextItem() const
{
    return contextItem.isValid() ? itemFromIndex(contextItem) : nullptr;
}

// The common end of selecting, clicking and pressing Enter on an item: it remembers the item,
// loads its setting unless told to skip that, and then tells the library which setting is current.
// Selecting a category is remembered but loads nothing.
void SettingsTreeWidget::NewItemSelected()
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // Clearing the selection ends here and keeps lastSelectedItem, which gives Step a place to
    // start from when nothing is current.
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.first();
    // Taken before the load, because the item pointer may not outlive it.
    const QPersistentModelIndex index = indexFromItem(item);
    lastSelectedItem = index;
    if (!IsSetting(item))
        return;

    // skipNextLoad works once: SelectSettingInTree raises it to have a setting marked as current
    // without being loaded.
    if (!skipNextLoad) {
        LoadSettingFile(ItemPath(item));
        emit AddUndoStep();
    }
    skipNextLoad = false;

    // Whoever listened to the load may have rebuilt the tree.
    item = index.isValid() ? itemFromIndex(index) : nullptr;
    if (!item)
        return;
    // The other tree's handler runs and finds nothing selected; this one's must not run again.
    if (library)
        library->SetCurrent(kind, ItemPath(item));
    // Listeners may have moved or cleared the selection, so it is put back with the signals off.
    // Restoring the earlier blocking state, not simply unblocking, keeps a caller's own block in
    // force.
    const bool wasBlocked = blockSignals(true);
    setCurrentItem(item);
    blockSignals(wasBlocked);
}

void SettingsTreeWidget::ItemClicked(QTreeWidgetItem*, int)
{
    // Clicking the selected setting changes no selection, yet loads it again.
    NewItemSelected();
}

// The signal goes out only after a load that succeeded; without a library nothing happens.
void SettingsTreeWidget::LoadSettingFile(const QString& path)
{
    if (library && library->Load(kind, path))
        emit SettingLoadedFromControl();
}

// The request is kept in members because a deferred selection runs later from the event loop. Only
// one is held, so a newer call replaces the values of one still waiting. The timer is bound to
// this object and does nothing once the tree is gone.
void SettingsTreeWidget::SelectSetting(
    const QString& category, const QString& name, bool load, bool clear, bool deferred)
{
    pendingCategory = category;
    pendingName = name;
    pendingLoad = load;
    pendingClear = clear;
    if (deferred)
        QTimer::singleShot(kDeferredSelectionMilliseconds, this, &SettingsTreeWidget::SelectSettingInTree);
    else
        SelectSettingInTree();
}

void SettingsTreeWidget::SelectSettingInTree()
{
    // The lookup is made now and not when the request was posted, since the tree may have been
    // rebuilt meanwhile.
    QTreeWidgetItem* item = FindSettingItem(pendingName, pendingCategory);
    if (!item) {
        pendingCategory.clear();
        pendingName.clear();
        return;
    }
    const QPersistentModelIndex index = indexFromItem(item);
    // Making the item current runs NewItemSelected at once, so the flag has to be up before that
    // call.
    if (!pendingLoad)
        skipNextLoad = true;
    setCurrentItem(item);
    // When the item was current already, no handler ran to take the flag down; left set, it
    // would keep the next change of selection (by the arrow keys, say) from loading.
    skipNextLoad = false;
    if (pendingLoad)
        NewItemSelected();
    // A load may have rebuilt the tree, so the item is fetched again through its index before it
    // is used.
    item = index.isValid() ? itemFromIndex(index) : nullptr;
    if (!item)
        return;
    scrollToItem(item, QAbstractItemView::PositionAtCenter);
    // The state is changed only when the library's current setting really is this item; after a
    // failed lookup or a change by a listener it may be another one.
    if (library && library->CurrentRoot() == kind && library->CurrentPath() == ItemPath(item))
        library->SetCurrentModified(pendingClear);
    if (pendingClear)
        setCurrentItem(nullptr);
}

// With a category it looks among the children of top-level items with that text; with an empty
// category among the top-level settings. Two empty strings mean no request and find nothing.
QTreeWidgetItem* SettingsTreeWidget::FindSettingItem(const QString& name, const QString& category) const
{
    if (name.isEmpty() && category.isEmpty())
        return nullptr;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (item->text(0) == category) {
            for (int j = 0; j < item->childCount(); ++j) {
                if (item->child(j)->text(0) == name)
                    return item->child(j);
            }
        }
        if (category.isEmpty() && IsSetting(item) && item->text(0) == name)
            return item;
    }
    return nullptr;
}

bool SettingsTreeWidget::ContainsSetting(const QString& category, const QString& name) const
{
    // Without a category only childless top-level items count, so a category that happens to have
    // the wanted name is not taken for the setting.
    if (category.isEmpty()) {
        for (int i = 0; i < topLevelItemCount(); ++i) {
            if (IsSetting(topLevelItem(i)) && topLevelItem(i)->text(0) == name)
                return true;
        }
        return false;
    }
    QTreeWidgetItem* categoryItem = nullptr;
    int matches = 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->text(0) == category) {
            categoryItem = topLevelItem(i);
            ++matches;
        }
    }
    if (matches != 1)
        return false;
    for (int j = 0; j < categoryItem->childCount(); ++j) {
        if (categoryItem->child(j)->text(0) == name)
            return true;
    }
    return false;
}

SettingsTreeWidget* SettingsTreeWidget::SteppedTree() const
{
    // The factory tree steps the user tree of its library while that one has the keyboard focus.
    QWidget* focused = QApplication::focusWidget();
    if (kind == FactoryTree && IsViewOfSameLibrary(focused, UserTree))
        return static_cast<SettingsTreeWidget*>(focused);
    return const_cast<SettingsTreeWidget*>(this);
}

void SettingsTreeWidget::movetoNextSetting()
{
    Step(SteppedTree(), true);
}

void SettingsTreeWidget::movetoPreviousSetting()
{
    Step(SteppedTree(), false);
}

// Moves to the neighbouring setting, passing over category items. With a top level of setting A,
// category B (x, y) and category C (z), going forward from A visits x, y and z; going back from z
// visits y, x and A. There is no wrap: at either end target stays null and nothing changes.
void SettingsTreeWidget::Step(SettingsTreeWidget* tree, bool forward)
{
    QTreeWidgetItem* start = tree->currentItem();
    if (!start)
        start = tree->LastSelectedItem();
    if (!start)
        return;

    QTreeWidgetItem* target = nullptr;
    QTreeWidgetItem* category = start->parent();
    if (forward) {
        if (category) {
            const int at = category->indexOfChild(start);
            if (at + 1 < category->childCount()) {
                target = category->child(at + 1);
            } else {
                // Past the last category topLevelItem gets an index out of range and returns null,
                // which ends the walk.
                QTreeWidgetItem* next = tree->topLevelItem(tree->indexOfTopLevelItem(category) + 1);
                if (next && !IsSetting(next))
                    target = next->child(0);
            }
        } else {
            QTreeWidgetItem* next = tree->topLevelItem(tree->indexOfTopLevelItem(start) + 1);
            if (next)
                target = IsSetting(next) ? next : next->child(0);
        }
    } else {
        QTreeWidgetItem* from = start;
        if (category) {
            const int at = category->indexOfChild(start);
            if (at > 0)
                target = category->child(at - 1);
            from = category; // a first child goes on as from its category
        }
        if (!target) {
            // For z, the first child of C, from is C itself, so the item before it is B and the
            // target is B's last child y. At index 0 there is nothing before.
            const int at = tree->indexOfTopLevelItem(from);
            QTreeWidgetItem* previous = at > 0 ? tree->topLevelItem(at - 1) : nullptr;
            if (previous)
                target = IsSetting(previous) ? previous : previous->child(previous->childCount() - 1);
        }
    }
    // Changing the current item also selects it, and the selection handler of that tree then loads
    // the setting.
    if (target)
        tree->setCurrentItem(target);
}

// Adds one setting without rebuilding the tree, creating its category when needed, and keeps the
// order that ShowListedSettings sets up.
QTreeWidgetItem* SettingsTreeWidget::InsertSettingItem(
    const QString& name, const QString& category, const QString& path, const QString& description)
{
    QTreeWidgetItem* categoryItem = nullptr;
    bool newCategory = false;
    if (!category.isEmpty()) {
        for (int i = 0; i < topLevelItemCount() && !categoryItem; ++i) {
            // The child count tells a category from an uncategorised setting with the same text.
            if (topLevelItem(i)->text(0) == category && topLevelItem(i)->childCount() > 0)
                categoryItem = topLevelItem(i);
        }
        if (!categoryItem) {
            categoryItem = new QTreeWidgetItem();
            categoryItem->setText(0, category);
            newCategory = true;
        }
    }

    QTreeWidgetItem* item = MakeSettingItem(name, path, description);
    if (categoryItem) {
        // The child goes in before the category joins the tree: InsertTopLevelItemSorted asks
        // IsSetting, and a category still empty would be sorted in among the settings.
        categoryItem->insertChild(0, item);
        if (newCategory)
            InsertTopLevelItemSorted(categoryItem);
        categoryItem->setExpanded(true);
        categoryItem->sortChildren(0, Qt::AscendingOrder);
    } else {
        InsertTopLevelItemSorted(item);
    }
    return item;
}

// Finds the first item the new one must precede, with settings before categories and each group
// ascending. Given settings Apple and Zoom and category Night, the setting Blur lands at index 1,
// while the category Color passes both settings and lands at index 2. With no such item it is
// appended.
void SettingsTreeWidget::InsertTopLevelItemSorted(QTreeWidgetItem* item)
{
    const bool setting = IsSetting(item);
    const QString text = item->text(0);
    int at = topLevelItemCount();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* other = topLevelItem(i);
        const bool otherIsSetting = IsSetting(other);
        const bool before = setting ? (!otherIsSetting || text < other->text(0))
                                    : (!otherIsSetting && text < other->text(0));
        if (before) {
            at = i;
            break;
        }
    }
    insertTopLevelItem(at, item);
}

void SettingsTreeWidget::RemoveSettingItem(const QString& category, const QString& name)
{
    if (category.isEmpty()) {
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = topLevelItem(i);
            if (IsSetting(item) && item->text(0) == name) {
                RemoveItem(item);
                return;
            }
        }
        return;
    }
    // Exact text: on a case-sensitive file system "Portrait" and "portrait" are two categories.
    QTreeWidgetItem* categoryItem = nullptr;
    int matches = 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        // A childless item with this text is an uncategorised setting and is passed over.
        if (item->text(0) == category && item->childCount() > 0) {
            categoryItem = item;
            ++matches;
        }
    }
    // With no category of this text, or with several, it is unclear which one is meant, so nothing
    // is removed.
    if (matches != 1)
        return;
    for (int j = 0; j < categoryItem->childCount(); ++j) {
        if (categoryItem->child(j)->text(0) == name) {
            RemoveItem(categoryItem->child(j));
            return;
        }
    }
}

// Deletes a setting's item, and its category along with the last setting in it. Null and items of
// another tree are ignored, so search results can be passed in unchecked.
void SettingsTreeWidget::RemoveItem(QTreeWidgetItem* item)
{
    if (!item || item->treeWidget() != this)
        return;
    QTreeWidgetItem* category = item->parent();
    // A category left with no children would look like a setting to IsSetting, hence it goes too.
    const bool categoryGoes = category && category->childCount() == 1;
    // In single selection the view would make a neighbour current and selected, which loads it.
    QTreeWidgetItem* current = currentItem();
    // Clearing first makes the selection handler run with nothing selected, where it returns
    // without loading.
    if (current == item || (categoryGoes && current == category))
        setCurrentItem(nullptr);
    // Deleting an item takes it out of the tree, and deleting a category deletes its remaining
    // child with it.
    delete (categoryGoes ? category : item);
}

bool SettingsTreeWidget::IsSettingSelected() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return !selected.isEmpty() && IsSetting(selected.first());
}

void SettingsTreeWidget::SetSettingIdentity(
    FilterParameters& parameters, const QString& name, const QString& category, const QString& description)
{
    ApplySettingIdentity(parameters, name, category, description);
}

// The categories offered in the properties dialog, in ascending order; settings at the top level
// are left out.
QStringList SettingsTreeWidget::CategoryTexts() const
{
    QStringList categories;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (!IsSetting(topLevelItem(i)))
            categories << topLevelItem(i)->text(0);
    }
    std::sort(categories.begin(), categories.end());
    return categories;
}

// The three strings are both input and output. On cancel they and the parameters are left as they
// were, so callers can simply return.
bool SettingsTreeWidget::RunPropertiesDialog(QString& name, QString& category, QString& description,
    FilterParameters& parameters, bool withAutoRotate, bool newSetting)
{
    EditSettingsDlg dialog(this, name, category, CategoryTexts(), description, true, withAutoRotate);
    dialog.SetAutoRotateFromParameters(parameters, newSetting);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    name = dialog.Name();
    category = dialog.Category();
    description = dialog.Description().trimmed();
    dialog.StoreAutoRotate(parameters);
    return true;
}

void SettingsTreeWidget::ShowMessage(QMessageBox::Icon icon, const QString& text)
{
    SettingsMessageBoxRequest request;
    request.parent = this;
    request.title = GetProductName();
    request.icon = icon;
    request.text = text;
    request.buttons = QMessageBox::Ok;
    AskSettingsMessageBox(request);
}

// The actions run while exec is still active and find their setting through contextItem, not
// through the selection, which a right click leaves alone. The index must therefore stay set until
// exec returns, and is reset afterwards so that no later call uses it.
void SettingsTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
    if (kind != UserTree)
        return;
    QTreeWidgetItem* item = itemAt(event->pos());
    // itemAt gives null over empty space; that and a category open no menu.
    if (!IsSetting(item))
        return;
    contextItem = indexFromItem(item);
    QMenu menu(this);
    menu.addAction(tr("Delete"), this, &SettingsTreeWidget::onDeleteSetting);
    menu.addAction(tr("Export"), this, &SettingsTreeWidget::onExportSetting);
    menu.addSeparator();
    menu.addAction(tr("Edit Name, Category, or Comment"), this, &SettingsTreeWidget::onEditSetting);
    menu.exec(event->globalPos());
    contextItem = QPersistentModelIndex();
}

void SettingsTreeWidget::onDeleteSetting()
{
    QTreeWidgetItem* item = ContextItem();
    if (!IsSetting(item))
        return;
    SettingsMessageBoxRequest request;
    request.parent = this;
    request.title = GetProductName();
    request.icon = QMessageBox::Question;
    request.text
        = tr("Are you sure you want to delete '%1'? This operation cannot be undone.").arg(item->text(0));
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::Yes;
    if (AskSettingsMessageBox(request) != QMessageBox::Yes)
        return;
    // The tree may change while the question is open, so the item is fetched again, and nothing is
    // removed if it has gone.
    item = ContextItem();
    if (item && library)
        library->Remove(ItemPath(item), [this](const QString& path) { return RemoveSettingFile(this, path); });
}

// Saves the library's current parameters as a user setting: dialog, question about a file in the
// way, write, then selection of the new item. Each step that is declined or fails ends the whole
// operation.
void SettingsTreeWidget::onSaveCurrentSetting()
{
    FilterParameters parameters = MakeDefaultImageParameters();
    if (kind != UserTree || !library || !library->SaveableParameters(parameters))
        return;

    QString name = GetStringParameter(parameters, kSettingName);
    // The built-in name is not offered for a user setting; the dialog starts with a neutral one
    // instead.
    if (name == QLatin1String("Factory Default"))
        name = tr("New Setting");
    QString category = GetStringParameter(parameters, kSettingCategory);
    QString description = GetStringParameter(parameters, kSettingDescription);
    if (!RunPropertiesDialog(name, category, description, parameters, autoRotateOption, true))
        return;

    // The file in the way is replaced by the write itself, and only once the new one is complete.
    if (!ConfirmReplaceSettingFile(this, library->UserPathFor(category, name), name))
        return;
    const SettingsLibrary::Result saved = library->Save(parameters, name, category, description);
    if (!saved.Written()) {
        ShowMessage(QMessageBox::Critical, SettingFileNotWrittenText(saved.path, saved.failure));
        return;
    }
    // With nothing current, the next call is a real change of selection and runs the handler. It
    // selects without loading, since the values just saved are the ones already in use.
    setCurrentItem(nullptr);
    SelectSetting(category, name, false, false, false);
    emit SettingSaved(name);
}

// Reads the setting's file, lets the user change its name, category and description, and has the
// library write it under the new path. Texts and path are copied out of the item first, because it
// may be gone once a dialog has run.
void SettingsTreeWidget::onEditSetting()
{
    QTreeWidgetItem* item = ContextItem();
    if (!IsSetting(item))
        return;
    QString name = item->text(0);
    QString category = CategoryOf(item);
    const QString oldPath = ItemPath(item);

    // Without its values the setting would be written back empty.
    FilterParameters parameters = MakeDefaultImageParameters();
    if (!SettingsFile::Read(oldPath, parameters)) {
        ShowMessage(QMessageBox::Critical, tr("The setting file could not be read."));
        return;
    }
    QString description = GetStringParameter(parameters, kSettingDescription);
    if (!RunPropertiesDialog(name, category, description, parameters, autoRotateOption, false))
        return;

    if (!library)
        return;
    const QString newPath = library->UserPathFor(category, name);
    // An edit that keeps name and category writes to the same path, and the user is not asked
    // about replacing the file being edited.
    if (newPath != oldPath && !ConfirmReplaceSettingFile(this, newPath, name))
        return;
    // The library takes the replaced and the edited setting out and adds the edited one.
    const auto removeOld = [this](const QString& path) { return RemoveSettingFile(this, path); };
    const SettingsLibrary::Result edited
        = library->Edit(oldPath, parameters, name, category, description, removeOld);
    if (!edited.Written()) {
        ShowMessage(QMessageBox::Critical, SettingFileNotWrittenText(edited.path, edited.failure));
        return;
    }
    // Here the setting is loaded as well, unlike after a save: the edited file need not be the one
    // now in use.
    SelectSetting(category, name, true, false, false);
}

// Copies the setting's file into a folder the user picks. Source path and name are taken from the
// item before the first dialog, which may outlast it.
void SettingsTreeWidget::onExportSetting()
{
    QTreeWidgetItem* item = ContextItem();
    if (!IsSetting(item) || !library)
        return;
    const QString source = ItemPath(item);
    const QString settingName = item->text(0);

    const QString startFolder = library->ExportStartFolder();
    // Both ways of choosing give an empty string on cancel, which ends the export.
    const QString chosen = gExportFolderChooser
        ? gExportFolderChooser(this, startFolder)
        : QFileDialog::getExistingDirectory(this, QString(), startFolder, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    // Remembered before the replace question, so the folder is kept even when the user then
    // declines or the copy fails.
    library->RememberExportFolder(chosen);

    if (!ConfirmReplaceSettingFile(this, SettingsLibrary::ExportPath(source, chosen), settingName))
        return;
    // An earlier export at the target is replaced only by a complete copy.
    QString reason;
    if (SettingsLibraryModel::Export(source, chosen, &reason))
        ShowMessage(QMessageBox::Information, tr("The setting file was exported successfully."));
    else
        ShowMessage(QMessageBox::Warning,
            tr("The setting file could not be exported to '%1': %2.")
                .arg(QDir::toNativeSeparators(SettingsLibrary::ExportPath(source, chosen)), reason));
}

// Enter loads the current setting again like a click, and Escape does nothing. Both are accepted
// here so that they do not travel on to a parent, where a dialog would take them as OK or Cancel.
// Other keys, and any key while an item is being edited, go to the base class.
void SettingsTreeWidget::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool accept = key == Qt::Key_Return || key == Qt::Key_Enter;
    if ((!accept && key != Qt::Key_Escape) || state() == EditingState) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // The Enter key of the number pad carries KeypadModifier; without masking it out, that key
    // would count as modified and be ignored.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Holding the key down repeats the event; only the first press loads.
    if (accept && modifiers == Qt::NoModifier && !event->isAutoRepeat()) {
        QTreeWidgetItem* const item = currentItem();
        if (item && IsSetting(item) && item->isSelected())
            ItemClicked(item, 0);
    }
}

void SettingsTreeWidget::mousePressEvent(QMouseEvent* event)
{
    // The press position is kept because the drag must take the item that was pressed, not the one
    // under the mouse when the drag begins.
    if (event->button() == Qt::LeftButton) {
        pressPosition = event->pos();
        dragArmed = true;
    } else if (event->button() == Qt::RightButton) {
        // The context menu follows; the selection stays as it is.
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void SettingsTreeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragArmed = false;
    QTreeWidget::mouseReleaseEvent(event);
}

void SettingsTreeWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Small movements during a click must not start a drag. With a start distance of 10, a move by
    // (5, 5) does not begin one and a move by (6, 5) does, since the sum has to exceed 10.
    if (dragArmed && (event->buttons() & Qt::LeftButton)
        && (event->pos() - pressPosition).manhattanLength() > QApplication::startDragDistance())
        StartSettingDrag();
    QTreeWidget::mouseMoveEvent(event);
}

// Packs the pressed setting into a drag and blocks until the drag ends. The drop side reads the
// payload only, so it must carry everything needed there: source, category, name and path.
void SettingsTreeWidget::StartSettingDrag()
{
    // The drag runs its own event loop, in which further mouse moves can arrive; the flag keeps a
    // second drag from starting inside the first.
    if (dragging)
        return;
    QTreeWidgetItem* item = itemAt(pressPosition);
    if (!IsSetting(item))
        return;
    SettingDragPayload payload;
    payload.source = kind == UserTree ? SettingDragPayload::Source::User : SettingDragPayload::Source::Factory;
    payload.category = CategoryOf(item);
    payload.name = item->text(0);
    payload.path = ItemPath(item);

    auto* data = new QMimeData();
    data->setData(QLatin1String(SettingDragPayload::kMimeType), payload.Encode());
    // The drag object can be deleted while its loop runs. The QPointer then turns null, and
    // deleteLater is not called on a dead object.
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(data);
    // The drop does the copy or move; the drag's own result means nothing here.
    dragging = true;
    if (gSettingDragRunner)
        gSettingDragRunner(*drag);
    else
        drag->exec(Qt::MoveAction, Qt::MoveAction);
    dragging = false;
    if (drag)
        drag->deleteLater();
}

// The check shared by all three drag handlers. It accepts only a drag onto the user tree that
// began in a tree of the same library, with a payload that parses and a path inside the folder it
// claims; payload is filled on the way.
bool SettingsTreeWidget::AcceptableDrop(const QDropEvent& event, SettingDragPayload& payload) const
{
    if (kind != UserTree)
        return false;
    const QMimeData* data = event.mimeData();
    const QString type = QLatin1String(SettingDragPayload::kMimeType);
    if (!data || !data->hasFormat(type))
        return false;
    // Another program can offer the same type; only this process's own trees are believed.
    QObject* source = gDropSourceLookup ? gDropSourceLookup(event) : event.source();
    // Either kind of tree may be the source. This also turns away a tree without a library, so the
    // library pointer can be used further down.
    if (!IsViewOfSameLibrary(source, -1))
        return false;
    if (!SettingDragPayload::Parse(data->data(type), payload))
        return false;
    const int named = payload.source == SettingDragPayload::Source::User ? SettingsLibraryModel::UserRoot
                                                                          : SettingsLibraryModel::FactoryRoot;
    // A move removes the file the payload names, so it must be one of the named folder's own.
    return IsFileInFolder(payload.path, library->Folder(named));
}

// A drop on a category or on a setting within it means that category. On empty space a factory
// setting of category "Portrait" keeps "Portrait", while a user setting dropped there ends up
// without a category.
QString SettingsTreeWidget::DropTargetCategory(const QPoint& position, const SettingDragPayload& payload) const
{
    const QTreeWidgetItem* item = itemAt(position);
    if (!item)
        return payload.source == SettingDragPayload::Source::Factory ? payload.category : QString();
    return IsSetting(item) ? CategoryOf(item) : item->text(0);
}

// Looks at the payload only; whether the place under the mouse suits it changes with each move and
// is left to dragMoveEvent.
void SettingsTreeWidget::dragEnterEvent(QDragEnterEvent* event)
{
    SettingDragPayload payload;
    if (AcceptableDrop(*event, payload))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SettingsTreeWidget::dragMoveEvent(QDragMoveEvent* event)
{
    SettingDragPayload payload;
    // A user setting over its own category would move to where it already is, so that spot is
    // refused. A factory setting is copied and may go to any category.
    if (!AcceptableDrop(*event, payload)
        || (payload.source == SettingDragPayload::Source::User
            && DropTargetCategory(event->pos(), payload) == payload.category)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void SettingsTreeWidget::dropEvent(QDropEvent* event)
{
    SettingDragPayload payload;
    // The checks are repeated because the payload is parsed afresh for each event and nothing is
    // carried over from the moves.
    if (!AcceptableDrop(*event, payload)) {
        event->ignore();
        return;
    }
    // Decides between move and copy: for a user setting Place gets the old path, for a factory
    // setting an empty one, so the factory file stays.
    const bool move = payload.source == SettingDragPayload::Source::User;
    const QString targetCategory = DropTargetCategory(event->pos(), payload);
    if (move && targetCategory == payload.category) {
        event->ignore();
        return;
    }
    // StartSettingDrag offers the move action alone, so it is reported for copies of factory
    // settings too.
    event->setDropAction(Qt::MoveAction);
    event->accept();

    FilterParameters parameters = MakeDefaultImageParameters();
    if (!SettingsFile::Read(payload.path, parameters))
        return;
    const QString newPath = library->UserPathFor(targetCategory, GetStringParameter(parameters, kSettingName));
    // A setting whose new place is its own file replaces nothing but itself: nothing to ask.
    if (QDir::cleanPath(newPath) != QDir::cleanPath(payload.path)
        && !ConfirmReplaceSettingFile(this, newPath, payload.name))
        return;

    // The library takes the replaced and the moved setting out and adds the placed one.
    const SettingsLibrary::Result placed = library->Place(parameters, payload.name, payload.category, targetCategory,
        move ? payload.path : QString(), [this](const QString& path) { return RemoveSettingFile(this, path); });
    if (!placed.Written()) {
        ShowMessage(QMessageBox::Critical, SettingFileNotWrittenText(placed.path, placed.failure));
        return;
    }
    // Clears the selection now, so that the deferred call makes a real change even if the same
    // item was current.
    setCurrentItem(nullptr);
    // After the drag has returned.
    SelectSetting(targetCategory, payload.name, true, false, true);
}

// Writes the categories and their settings in the order the tree shows them; the user tree does
// nothing.
void SettingsTreeWidget::WriteFactorySettingsList()
{
    if (kind != FactoryTree)
        return;
    QList<SettingsListCategory> categories;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* category = topLevelItem(i);
        if (IsSetting(category))
            continue;
        // The number is the position among all top-level items, not among the categories: with two
        // uncategorised settings on top, the first category gets 2.
        SettingsListCategory listed { category->text(0), i, {} };
        for (int j = 0; j < category->childCount(); ++j)
            listed.settings << category->child(j)->text(0);
        categories << listed;
    }
    WriteSettingsList(QStringLiteral("FactorySettingsList.xml"), categories);
}

// Returns the former chooser so that a caller can put it back; an empty one brings the folder
// dialog back.
ExportFolderChooser SetExportFolderChooser(ExportFolderChooser chooser)
{
    std::swap(chooser, gExportFolderChooser);
    return chooser;
}

// An empty runner makes drags go through QDrag::exec again.
SettingDragRunner SetSettingDragRunner(SettingDragRunner runner)
{
    std::swap(runner, gSettingDragRunner);
    return runner;
}

// An empty lookup makes AcceptableDrop ask the event itself again.
DropSourceLookup SetDropSourceLookup(DropSourceLookup lookup)
{
    std::swap(lookup, gDropSourceLookup);
    return lookup;
}
