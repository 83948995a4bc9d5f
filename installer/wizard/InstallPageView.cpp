// The install page's view.
#include "installer/wizard/InstallPageView.h"

#include "installer/SetupController.h"

#include <QProgressBar>
#include <QVBoxLayout>

// Shows a moving bar while a copy runs. The bar starts hidden, and its visibility follows the
// controller's copyInProgress() when that property is reported as changed.
InstallPageView::InstallPageView(SetupController& mainController, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    busy = new QProgressBar(this);
    busy->setObjectName(QStringLiteral("copyProgress"));
    // Equal minimum and maximum make Qt show a busy animation instead of a percentage, so no
    // progress value has to be supplied.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setVisible(false);
    layout->addWidget(busy);
    layout->addStretch(1);
    connect(&mainController, &SetupController::propertyChanged, this,
        [this, &mainController](SetupProperty property) {
            if (property == SetupProperty::CopyInProgress)
                busy->setVisible(mainController.copyInProgress());
        });
}
