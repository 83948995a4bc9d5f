// Task wrapper and result reduction of a stage's parallel tasks.
#pragma once

#include "base/QVResult.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

template <typename T> class RenderStageTask;

// What made the first failing task of a stage fail, in words: an exception's own text, or empty
// for an exception that carries none (a bare RenderException, out of memory). Shared by the
// tasks of one stage; any thread.
class TaskFailureNote {
public:
    // Keeps the first failure's text; later ones are dropped.
    void Record(const std::string& text);
    // The text kept, empty when no task failed or the failure had no text.
    std::string Text() const;
    void Clear();

private:
    mutable std::mutex mutex;
    bool recorded = false;
    std::string text;
};

// The text of the exception being handled (inside a catch block): std::exception::what() of an
// exception that says more than its type, else empty.
std::string CurrentExceptionText() noexcept;

// Runs one stage task and turns its outcome into a result code: 0 when Run returns,
// 1 on RenderAbortException, -108 on std::bad_alloc, -1 on any other exception. No exception
// leaves, so it is safe as the map function of QtConcurrent::mappedReduced. onFailure, when
// set, is called after a task fails (-1 or -108) so that the caller can stop the task's
// siblings at once instead of letting them finish work that will be thrown away; note, when
// set, is told what the failure was.
template <typename T> class ProcessTask {
public:
    using result_type = QVResult;

    ProcessTask() = default;
    explicit ProcessTask(std::function<void()> failureHandler, std::shared_ptr<TaskFailureNote> failureNote = {})
        : onFailure(std::move(failureHandler))
        , note(std::move(failureNote))
    {
    }

    QVResult operator()(const std::shared_ptr<RenderStageTask<T>>& task) const
    {
        QVResult result(QVResult::kSuccess);
        try {
            if (task)
                task->Run();
        } catch (...) {
            result = QVResult::FromCurrentException();
            if (note && (result.code == QVResult::kFailed || result.code == QVResult::kOutOfMemory))
                note->Record(CurrentExceptionText());
        }
        if (onFailure && (result.code == QVResult::kFailed || result.code == QVResult::kOutOfMemory))
            onFailure();
        return result;
    }

private:
    std::function<void()> onFailure;
    std::shared_ptr<TaskFailureNote> note;
};

// Reduce function of a stage: folds one task's result into the running total with the
// precedence -108 over -1 over 1 over 0. Other codes leave the total unchanged.
void ReduceRenderResults(QVResult& total, const QVResult& result);
