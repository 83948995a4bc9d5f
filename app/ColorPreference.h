// Colours stored as text (preferences, the colour history), read so that a hand-edited value can
// never yield a colour outside its model.
#pragma once

#include "imaging/QVColor.h"

#include <QString>

class QSettings;

// Reads QVColor's text form strictly: a known model word, then one integer for every component
// of that model; the components are held to the model's ranges and words after them are ignored.
// False, with colour unchanged, for any other text.
bool ParseColorText(const QString& text, QVColor& colour);

// The text form of the colour stored under key in the store's current group, after
// ParseColorText (so it is always well formed); defaultText when the value is missing or does not
// read.
QString ReadColorPreference(const QSettings& settings, const QString& key, const QString& defaultText);
