// The installer's services in real use: message boxes, the desktop's URL handler, real sleeps.
#pragma once

#include "installer/InstallerServices.h"

InstallerServices MakeProductionServices();
