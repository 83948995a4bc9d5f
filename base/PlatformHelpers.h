// Small platform helpers: UTF-8 / UTF-32 / QString conversions, string tables, plain alerts, rect copies.
#pragma once

#include "base/IntRect.h"

#include <QRect>
#include <QString>

#include <string>

// Narrow strings hold UTF-8; wide strings hold one Unicode code point per wchar_t (UTF-32).
// Every conversion checks its input: a string that is not valid in its encoding (bad UTF-8,
// an unpaired surrogate, a code point above U+10FFFF or in the surrogate range) converts to an
// empty result rather than to a lossy one. Embedded NUL characters are kept.
std::string SysQStringToNarrow(const QString& text);
std::wstring SysQStringToWide(const QString& text);
QString SysNarrowToQString(const std::string& text);
QString SysWideToQString(const std::wstring& text);
std::wstring SysNarrowToWide(const std::string& text);
std::string SysWideToNarrow(const std::wstring& text);

// The localised text of id from the string table "Localizable" registered for bundleIdentifier
// (see StringTableRegistry). Answers "string not found" when no tables are registered under
// that identifier, and "can't find" when the table has no key "string_<id>".
std::string GetStringResource(int id, const char* bundleIdentifier);

// A modal alert with one default button through the current alert presenter; the headline is the
// title (left out when empty), the body is the message. The int argument has no effect.
void DisplayAlert(const std::string& title, const std::string& message, int unused = 0);

// Copies source into destination and returns destination.
IntRect& CopyRect(IntRect& destination, const IntRect& source);

// A QRect whose corners are taken over unchanged: x1 = left, y1 = top, x2 = right, y2 = bottom.
// Under QRect's inclusive corners the result is one pixel wider and higher than the IntRect.
QRect IntRectToQRect(const IntRect& rect);
