// The hosts page's folder chooser: a Qt folder dialog that can create folders and hides bundles.
#pragma once

#include "installer/InstallerServices.h"

#include <QSortFilterProxyModel>

class QFileDialog;
class QWidget;

// Over a QFileSystemModel: keeps folders that are not packages, so plain files and bundles
// (folders holding "Contents") are never offered.
class BundleHidingProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

// The dialog for a choice, not yet shown; the caller owns it.
QFileDialog* MakeFolderDialog(const FolderChoice& choice, QWidget* parent = nullptr);
// Runs the dialog modally; the chosen folder, or an empty string when cancelled.
QString ChooseFolder(const FolderChoice& choice, QWidget* parent = nullptr);
