// The product's and the maker's names, and the fixed names derived from them.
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
