// Page controller interface of the installer.
#include "installer/StepController.h"

StepController::~StepController() = default;
