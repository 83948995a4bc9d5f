// The photo-sharing upload dialog: in this build, a note that upload is not available.
#include "ui/ToFlickrDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

ToFlickrDialog::ToFlickrDialog(QWidget* parent, QList<int> imageIds)
    : QDialog(parent)
{
    Q_UNUSED(imageIds);
    setWindowTitle(tr("Upload"));
    auto* const column = new QVBoxLayout(this);
    column->addWidget(new QLabel(tr("Upload is not available in this build.")));
    auto* const buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
}

ToFlickrDialog::~ToFlickrDialog() = default;
