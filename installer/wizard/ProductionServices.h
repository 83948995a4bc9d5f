// The installer's services in real use: message boxes, the desktop's URL handler, the folder
// dialog, programs started by path; the rest are the frame's defaults.
#pragma once

#include "installer/InstallerServices.h"

class QWidget;

InstallerServices MakeProductionServices(QWidget** dialogParent = nullptr);
