// The result page's controller.
#include "installer/ResultPageController.h"

#include "installer/ISetup.h"
#include "installer/ResultPageModel.h"

// On entry, sets the model to success or failure by the frame's install result and then announces
// the change; leaving the page needs no work.
ResultPageController::ResultPageController(QObject* parent)
    : StepController(parent)
{
}

void ResultPageController::didProceed(int) { }

void ResultPageController::didEnterWithModel(StepModel* model, ISetup* mainController, int)
{
    auto* result = qobject_cast<ResultPageModel*>(model);
    if (!result || !mainController)
        return;
    if (mainController->successfulInstall())
        result->useSuccessText();
    else
        result->useFailText();
    // Announced after the model has switched, so whoever reads the text in response gets the final
    // one.
    mainController->announce(SetupProperty::InformativeText);
    mainController->announce(SetupProperty::SuccessfulInstall);
}
