// Where the filter plug-in finds the application it starts as its render server.
#pragma once

#include <string>

// The identifier the server's package must carry, and the package's folder name in the product
// data folder.
inline constexpr const char* kServerBundleIdentifier = "com.quorvane.tolvan3";
inline constexpr const char* kServerPackageName = "TolvanApp.app";

// The product data folder as the application reads it: the TOLVAN_SHARE_DIR environment variable
// when it is set and not empty, else the folder the build installs into. Empty when that path is
// not absolute, so nothing is ever looked up relative to the host's current folder.
std::string ServerProductFolder();

// The program of the server package in productFolder: the package TolvanApp.app whose
// Contents/Info.ini has CFBundleIdentifier kServerBundleIdentifier and names its program in
// CFBundleExecutable, relative to Contents. The answer is the program's canonical path, which
// must be a regular executable file inside the package (a link may point elsewhere inside it,
// never out). Empty, with the reason in *reason when given, when any of that fails.
std::string FindServerProgram(const std::string& productFolder, std::string* reason = nullptr);
