// The saveable part of a parameter map.
#include "settings/SaveableParameters.h"

#include "base/ParameterKeys.h"
#include "filter/ParameterRegistry.h"

using namespace ParameterKeys;

FilterParameters SaveableParameters(const FilterParameters& parameters)
{
    FilterParameters out = parameters;
    // One key at a time from the start, as removing 'FiMO' changes the rule for the keys after it.
    bool removed = true;
    while (removed) {
        removed = false;
        for (auto it = out.begin(); it != out.end(); ++it) {
            const int mode = out.contains(kFilterMode) ? GetIntParameter(out, kFilterMode) : kDoNotSave;
            if (!ParameterRegistry::IsSavedInMode(it.key(), mode)) {
                out.erase(it);
                removed = true;
                break;
            }
        }
    }
    return out;
}
