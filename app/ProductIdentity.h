// The product's and the maker's names, the fixed names derived from them, the product's folders
// and its resources. The installation's own values are in app/InstallationSettings.h.
#pragma once

#include <QString>

// "Tolvan": the title of message boxes.
QString GetProductName();
// "Tolvan" translated in the application's context; "Unknown" (translated) for another product.
QString GetTranslatedProductName(bool otherProduct);
// "Tolvan 3": window titles and the creator tool written into image metadata.
QString GetProductNameAndVersion();
// "Tolvan 3": the product's folder under the support folders and the "set" of settings documents.
QString GetProductFolderName();
// "Tolvan 3": base name of the product's translation files.
QString GetTranslationFileBaseName();
// "Quorvane".
QString GetCompanyName();
// The text with every character outside [a-zA-Z0-9] removed, lower-cased: "Tolvan 3" -> "tolvan3".
QString MakeIdentifier(const QString& text);
// "tolvan3": the application name under which preferences are stored.
QString GetApplicationIdentifier();
// The empty category of the factory default setting.
QString GetFactoryDefaultCategory();
// "Factory Default" (translated): the setting that holds a filter's defaults.
QString GetFactoryDefaultSettingName();

// The maker's copyright and trademark notice (translated), for the About box.
QString GetCopyrightText();

// --- Folders
// The product data folder ("AppData": installed, read-only support files): the TOLVAN_SHARE_DIR
// environment variable when set, else the folder the build installs into
// ("<prefix>/share/Quorvane/Tolvan 3"). Absolute and cleaned; it need not exist.
QString GetProductDataFolder();
// The folder that holds "<company>/<product folder>" of the product data folder, so that this +
// "/Quorvane/Tolvan 3" is GetProductDataFolder(); empty when the product data folder (an
// override) does not end in those two names.
QString GetSystemApplicationSupportFolder();
// The user's data folder (the XDG data home), created when missing; empty when it cannot be found
// or created. Never the file-system root.
QString GetUserApplicationSupportFolder();
// The user's product folder ("UserData"): GetUserApplicationSupportFolder() + "/Quorvane/Tolvan 3",
// created on first use; empty when there is no user data folder or it cannot be created.
QString GetUserProductDataFolder();

// Registers the product's compiled-in icons, cursors, logos and credits text (":/icons/...",
// ":/cursors/...", ":/product_logo.png", ":/company_logo.png", ":/credits.txt"); calls may nest,
// each Register balanced by one Unregister.
void RegisterProductResources();
void UnregisterProductResources();
