// The two roots below which settings and presets lie: the factory's and the user's.
#pragma once

#include <QString>

// "Quorvane/Tolvan 3": the product's folder below a data folder.
QString ProductSettingsSubfolder();

// The factory settings root: the product data folder (the TOLVAN_SHARE_DIR environment variable,
// else the installed one) when it exists as a folder; empty otherwise. Never created.
QString FactorySettingsRoot();

// The user settings root: "Quorvane/Tolvan 3" in the XDG data home, created with its parents on
// first use; empty when there is no data home or it cannot be created.
QString UserSettingsRoot();
