// The automation plug-in's bundle: its identifier, its string table, its alerts and its pauses.
#pragma once

#include <functional>
#include <string>

constexpr const char* kAutomationBundleIdentifier = "com.quorvane.tolvan3.photoshop.automation";

// String resources of the bundle.
constexpr int kStringAlertTitle = 2;
constexpr int kStringSmartObjectAlert = 3;
constexpr int kStringColorModeAlert = 4;
constexpr int kStringCanvasAlert = 5;

// Registers the string table of the package that holds the library at libraryPath (a library in
// Contents/<platform>/ of the package; the tables in Contents/Resources/) under the bundle
// identifier. False, and nothing registered, when that folder has no "Localizable.json".
bool RegisterBundleStrings(const std::string& libraryPath);
// The same for the library this code is loaded from; done once per load.
void RegisterOwnBundleStrings();

// A modal alert titled with the bundle's resource 2 and showing message.
void ShowAutomationAlert(const std::string& message);

// Every pause of the plug-in goes through one function, so that tests record pauses instead of
// waiting. Null restores the real sleep.
void SetPauseFunction(std::function<void(int milliseconds)> pause);
void PauseMilliseconds(int milliseconds);
