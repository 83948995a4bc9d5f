// The batch's error box.
#include "ui/RenderErrorsDialog.h"

#include "app/ProductIdentity.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {

// A floor in pixels, not a fixed width: the layout may still give the text box more when the user
// widens the dialog.
constexpr int kLogMinimumWidth = 450;

} // namespace

RenderErrorsDialog::RenderErrorsDialog(const QString& log, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setWindowTitle(GetProductName());

    // The layout and both widgets start without a parent; setLayout hands them to the dialog,
    // which then deletes them with itself.
    auto* layout = new QVBoxLayout;
    okButton = new QPushButton(tr("OK"));
    layout->addWidget(okButton, 0, Qt::AlignRight);
    logView = new QPlainTextEdit;
    logView->setReadOnly(true);
    logView->setMinimumWidth(kLogMinimumWidth);
    logView->setPlainText(log);
    layout->addWidget(logView);
    setLayout(layout);

    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
}

void DialogErrorLogPresenter::ShowErrorLog(const QString& log)
{
    // The cast gives null both without an application and with a console-only one. The thread
    // check matters because widgets may be used on the GUI thread only.
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application || QThread::currentThread() != application->thread()) {
        console.ShowErrorLog(log);
        return;
    }
    // With no active window the parent is null and the box stands alone. exec blocks the caller
    // until it is closed.
    RenderErrorsDialog dialog(log, QApplication::activeWindow());
    dialog.exec();
}

void DialogErrorLogPresenter::Install()
{
    SetErrorLogPresenter(std::make_shared<DialogErrorLogPresenter>());
}
