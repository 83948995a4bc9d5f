// The result page's controller.
#include "installer/ResultPageController.h"

#include "installer/ResultPageModel.h"
#include "installer/SetupController.h"

ResultPageController::ResultPageController(QObject* parent)
    : StepController(parent)
{
}

void ResultPageController::didProceed(int) { }

void ResultPageController::didEnterWithModel(StepModel* model, SetupController* mainController, int)
{
    auto* result = qobject_cast<ResultPageModel*>(model);
    if (!result || !mainController)
        return;
    if (mainController->successfulInstall())
        result->useSuccessText();
    else
        result->useFailText();
    mainController->announce(SetupProperty::InformativeText);
    mainController->announce(SetupProperty::SuccessfulInstall);
}
