// Reading the previous major version's settings documents into the current parameters.
#pragma once

#include "base/FilterParameters.h"

#include <QByteArray>
#include <QString>

// The previous version's 'CnsP': 1 chose plain resizing over crop-and-resize. No current filter
// defines it; the product's import stores kLegacyProportionsMarker under it before reading.
constexpr ParameterKey kLegacyConstrainProportions = FourCharCode("CnsP");
constexpr int kLegacyProportionsMarker = 123;

// Largest previous-version document that is read, in bytes.
constexpr qint64 kMaxLegacySettingSize = qint64(1) << 20;

// The text of a previous-version document: UTF-8 unless a byte-order mark names another Unicode
// form; the mark itself is dropped.
QString DecodeLegacySettingDocument(const QByteArray& bytes);

// The generic import behind Filter::ImportLegacySetting; a pure function of the text, the map and
// the system locale's name.
//
// `parameters` holds the current defaults and receives the document's values, each converted by
// the type of the value the map already holds for its key (bool: false for "", "0" and "false" in
// any case; int: decimal, else a finite floating-point number within the int range, truncated
// toward zero; double: a finite number; string: as written; other types keep their value). A
// document whose "qvxml_version" reads as 0 (missing, 0 or not a number) names the setting on its
// <setting> element, in the system locale; later versions name it by <lang> elements.
//
// One line, ending in a line feed, is appended to `error` per fault. A key the map does not hold
// is reported and skipped; a bad "keyid", an empty <param>, a value that does not convert, a
// document that is not well formed or ends early, and a DTD stop the import with false, leaving
// the values converted so far in the map.
bool ImportLegacySettingDocument(const QString& text, FilterParameters& parameters, QString& error);

// The product filter's translations of the previous version's encodings, applied in place to a
// map the generic import has filled: output sharpening method and amount codes, the resize unit
// (with the percentages or the inch sizes), the resize mode (by 'CnsP', which is then removed
// unless the mode is stretch), sharpen and grain amounts doubled onto 0..100, texture 50 and JPEG
// repair 0. False, with a line in `error`, when a converted size is not finite.
bool TranslateLegacyTolvanValues(FilterParameters& parameters, QString& error);
