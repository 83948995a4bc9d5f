// What a host adapter asks of the filter object that works with it.
#pragma once

#include "base/FilterParameters.h"

#include <QString>

#include <functional>

// The names and the new-layer mode of the filter object's filter, as it answers them.
struct FilterObjectNames {
    QString productName;
    QString fullName;
    QString displayName;
    int newLayerMode = 0;
};

// The filter object hands this to its host adapter when it is made. Each function answers for the
// object while it lives and as if there were none once it is gone; an empty function (the
// adapter's link until then) means there is none.
struct FilterObjectLink {
    // The current parameter map.
    std::function<FilterParameters()> currentParameters;
    // Writes the filter's defaults over map; without the object map stays as it is.
    std::function<void(FilterParameters& map)> writeDefaults;
    // The filter's names and new-layer mode; false, with nothing written, without the object.
    std::function<bool(FilterObjectNames& names)> names;
};
