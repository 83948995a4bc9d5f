// The text form of a map-typed parameter: items joined by " -=- " in triplets.
#pragma once

#include <QString>
#include <QVariantMap>

// Splits text at " -=- " (empty parts kept) and reads every complete triplet of inner key, type
// name and value text as one entry: the value text converted to the named QVariant type. Fewer
// than three items give an empty map; items after the last complete triplet are ignored.
QVariantMap DecodeTripletText(const QString& text);
