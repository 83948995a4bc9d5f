// Task wrapper and result reduction of a stage's parallel tasks.
#pragma once

#include "base/QVResult.h"

#include <functional>
#include <memory>

template <typename T> class RenderStageTask;

// Runs one stage task and turns its outcome into a result code: 0 when Run returns,
// 1 on RenderAbortException, -108 on std::bad_alloc, -1 on any other exception. No exception
// leaves, so it is safe as the map function of QtConcurrent::mappedReduced. onFailure, when
// set, is called after a task fails (-1 or -108) so that the caller can stop the task's
// siblings at once instead of letting them finish work that will be thrown away.
template <typename T> class ProcessTask {
public:
    using result_type = QVResult;

    ProcessTask() = default;
    explicit ProcessTask(std::function<void()> failureHandler)
        : onFailure(std::move(failureHandler))
    {
    }

    QVResult operator()(const std::shared_ptr<RenderStageTask<T>>& task) const
    {
        const QVResult result = RunCapturingResult([&task] {
            if (task)
                task->Run();
        });
        if (onFailure && (result.code == QVResult::kFailed || result.code == QVResult::kOutOfMemory))
            onFailure();
        return result;
    }

private:
    std::function<void()> onFailure;
};

// Reduce function of a stage: folds one task's result into the running total with the
// precedence -108 over -1 over 1 over 0. Other codes leave the total unchanged.
void ReduceRenderResults(QVResult& total, const QVResult& result);
