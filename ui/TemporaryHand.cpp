/*
 * Keeps one process-wide flag, without locking, behind a getter and setter.
 */
#include "ui/TemporaryHand.h"

namespace {

bool gTemporaryHand = false;

} // namespace

bool IsTemporaryHandActive()
{
    return gTemporaryHand;
}

void SetTemporaryHandActive(bool active)
{
    gTemporaryHand = active;
}
