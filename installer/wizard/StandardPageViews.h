// The views of the five standard pages, given to a window over a controller with the standard steps.
#pragma once

class SetupController;
class SetupWindow;

void InstallStandardPageViews(SetupWindow& window, SetupController& controller);
