// How the size view writes lengths and resolutions into its fields, and how it reads them back.
#pragma once

#include <QString>

// Decimals of a length in a dimension unit: 0 in pixels; 1 in percent, millimetres and points;
// 2 in inches, centimetres and picas.
int LengthDecimals(int dimensionUnit);
// A length in fixed-point form with its unit's decimals ("1500", "50.0", "2.54").
QString LengthText(double value, int dimensionUnit);
// A resolution with one decimal, a trailing ".0" dropped ("300", "118.1").
QString ResolutionText(double value);
// The number a field holds, read with the C locale (a period, no group separators); 0 for text
// that does not read as a finite number, so "nan" and "inf" never reach the size model.
double FieldNumber(const QString& text);
// True for text that cannot be a number yet but may become one: empty, or a lone ".".
bool IsUnfinishedNumber(const QString& text);
