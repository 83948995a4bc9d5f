// The folder chooser of the hosts page.
#include "installer/wizard/FolderChooser.h"

#include "installer/HostsController.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>

#include <memory>

// Builds and runs a folder dialog whose rows pass through a filter. MakeFolderDialog sets it up
// from a FolderChoice and ChooseFolder turns the outcome into a path; while it is open, the proxy
// asks HostsController::panelShouldShowFilename about a row's full path. Rows of a source model
// that is not a QFileSystemModel have no path to ask about and are kept.
bool BundleHidingProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files)
        return true;
    const QModelIndex index = files->index(sourceRow, 0, sourceParent);
    return HostsController::panelShouldShowFilename(files->filePath(index));
}

QFileDialog* MakeFolderDialog(const FolderChoice& choice, QWidget* parent)
{
    auto* dialog = new QFileDialog(parent, choice.title);
    // Qt's own dialog is needed: a native one ignores the proxy model and the message added to the
    // layout.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setProxyModel(new BundleHidingProxyModel(dialog));
    dialog->setLabelText(QFileDialog::Accept, choice.prompt);
    dialog->setDirectory(choice.startFolder);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        auto* message = new QLabel(choice.message, dialog);
        message->setObjectName(QStringLiteral("chooserMessage"));
        message->setWordWrap(true);
        // rowCount() is one past the last row, so the message lands below the existing widgets.
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    return dialog;
}

QString ChooseFolder(const FolderChoice& choice, QWidget* parent)
{
    std::unique_ptr<QFileDialog> dialog(MakeFolderDialog(choice, parent));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return QString();
    return dialog->selectedFiles().first();
}
