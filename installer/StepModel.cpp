// Page model interface of the installer.
#include "installer/StepModel.h"

StepModel::~StepModel() = default;
