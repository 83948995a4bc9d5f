// Mapping between result codes and the exceptions of the render engine.
#include "base/QVResult.h"

#include "base/RenderException.h"

#include <exception>
#include <new>

// Turns a result code into an exception and the exception in flight back into a code; abort and
// memory shortage survive the round trip, while other failures become kFailed.
void QVResult::ThrowIfNotSucceeded() const
{
    switch (code) {
    case kSuccess:
        return;
    case kAborted:
        throw RenderAbortException();
    case kOutOfMemory:
        throw std::bad_alloc();
    default:
        throw RenderException();
    }
}

QVResult QVResult::FromCurrentException() noexcept
{
    try {
        // Rethrows so the handlers can sort by type; with no exception in flight this would
        // terminate the program.
        throw;
    } catch (const RenderAbortException&) {
        return QVResult(kAborted);
    } catch (const std::bad_alloc&) {
        return QVResult(kOutOfMemory);
    } catch (...) {
        return QVResult(kFailed);
    }
}
