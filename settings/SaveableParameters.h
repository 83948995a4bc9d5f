// The part of a parameter map that a setting or a preset stores.
#pragma once

#include "base/FilterParameters.h"

// parameters without the keys that are never saved; when it holds the int 'FiMO', without the
// keys not saved in that mode instead ('FiMO' itself stays unless it is one of them).
FilterParameters SaveableParameters(const FilterParameters& parameters);
