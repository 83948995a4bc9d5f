// A parameter's value from the text a settings document stores it as, one rule for every reader.
#pragma once

#include <QString>
#include <QVariant>

// How a document spells a Boolean. The current documents are written "true" / "false", and only
// "true" reads as true; the previous version's documents follow Qt's rule: false for an empty text,
// "0" and "false" in any letter case, true for anything else.
enum class BooleanText { ExactlyTrue, QtRule };

// Converts text to a value of type (a QMetaType id):
//   Bool     by the given spelling; always converts
//   Int      the decimal number truncated toward zero (so "12.7" is 12); a finite number inside
//            the int range only
//   Double   a finite decimal number
//   QString  the text as it is
// False, with value unchanged, when the text does not convert or the type is none of these.
bool ParameterValueFromText(int type, const QString& text, BooleanText booleans, QVariant& value);
