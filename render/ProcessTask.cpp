// Result reduction of a stage's parallel tasks.
#include "render/ProcessTask.h"

#include "base/RenderException.h"

#include <exception>
#include <new>
#include <typeinfo>

// Folds the results of a stage's parallel tasks into one by severity, so the order in which tasks
// finish does not change the final code, and keeps the first failure's text under a mutex.
void ReduceRenderResults(QVResult& total, const QVResult& result)
{
    switch (result.code) {
    case QVResult::kAborted:
        if (total.code == QVResult::kSuccess)
            total = result;
        break;
    case QVResult::kFailed:
        // An earlier abort gives way to a failure: 1 followed by -1 ends as -1, and so does -1
        // followed by 1.
        if (total.code == QVResult::kSuccess || total.code == QVResult::kAborted)
            total = result;
        break;
    case QVResult::kOutOfMemory:
        total = result;
        break;
    default:
        break;
    }
}

void TaskFailureNote::Record(const std::string& failure)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The flag, not the text, marks the first failure, so one recorded with empty text still
    // blocks later ones.
    if (recorded)
        return;
    recorded = true;
    text = failure;
}

std::string TaskFailureNote::Text() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return text;
}

void TaskFailureNote::Clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    recorded = false;
    text.clear();
}

std::string CurrentExceptionText() noexcept
{
    const char* text = nullptr;
    try {
        // Rethrows the exception in flight to sort it by type; with none being handled, this would
        // call std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
    } catch (const RenderException& failure) {
        // The engine's own failures carry no text unless a subclass gives one.
        if (typeid(failure) != typeid(RenderException) && typeid(failure) != typeid(RenderAbortException))
            text = failure.what();
    } catch (const std::exception& failure) {
        text = failure.what();
    } catch (...) {
    }
    try {
        // The pointer is still valid because the caller's catch block keeps the exception object
        // alive. The copy may itself run out of memory, which must not leave a noexcept function.
        return text ? std::string(text) : std::string();
    } catch (...) {
        return std::string();
    }
}
