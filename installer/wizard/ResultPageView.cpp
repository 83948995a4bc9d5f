// The result page's view.
#include "installer/wizard/ResultPageView.h"

#include "installer/ResultPageModel.h"
#include "installer/wizard/InstallerImages.h"

#include <QLabel>
#include <QVBoxLayout>

// Shows the image that the result model names, centred on the page. It is drawn once on
// construction and again whenever the model reports changed texts.
ResultPageView::ResultPageView(ResultPageModel& model, QWidget* parent)
    : QWidget(parent)
    , model(model)
{
    auto* layout = new QVBoxLayout(this);
    image = new QLabel(this);
    image->setObjectName(QStringLiteral("backgroundImage"));
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image, 1);
    connect(&model, &ResultPageModel::textsChanged, this, &ResultPageView::refresh);
    refresh();
}

void ResultPageView::refresh()
{
    // The name is kept beside the pixmap, which cannot tell what it shows, for shownImage().
    imageName = model.backgroundImage();
    image->setPixmap(InstallerImage(imageName, 96));
}
