// The report box of the settings upgrade.
#include "ui/SettingsUpgradeReportDialog.h"

#include "app/ProductIdentity.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kMinimumReportWidth = 450;
// Only a lower bound for the opening height: a size hint of 480 by 250 opens at 480 by 380, while
// a taller hint is kept.
constexpr int kInitialHeight = 380;

} // namespace

// CustomizeWindowHint drops the default title bar buttons, and no close button is asked for;
// Escape still rejects the dialog.
SettingsUpgradeReportDialog::SettingsUpgradeReportDialog(const QString& report, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , okButton(new QPushButton(QCoreApplication::translate("PreferencesDialog", "OK"), this))
    , reportView(new QTextEdit(this))
{
    setWindowTitle(GetProductName());

    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    reportView->setReadOnly(true);
    reportView->setAcceptRichText(true);
    // The report is parsed as HTML, so literal "<" or "&" in it must arrive escaped.
    reportView->setHtml(report);
    reportView->setMinimumWidth(kMinimumReportWidth);

    auto* layout = new QVBoxLayout(this);
    // Added first, so the button sits above the report.
    layout->addWidget(okButton, 0, Qt::AlignRight);
    layout->addWidget(reportView);
    // Room for a few files of both lists before the view scrolls.
    resize(sizeHint().expandedTo(QSize(0, kInitialHeight)));
}
