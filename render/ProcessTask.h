// Task wrapper and result reduction of a stage's parallel tasks.
#pragma once

#include "base/QVResult.h"

#include <memory>

template <typename T> class RenderStageTask;

// Runs one stage task and turns its outcome into a result code: 0 when Run returns,
// 1 on RenderAbortException, -108 on std::bad_alloc, -1 on any other exception. No exception
// leaves, so it is safe as the map function of QtConcurrent::mappedReduced.
template <typename T> class ProcessTask {
public:
    using result_type = QVResult;

    QVResult operator()(const std::shared_ptr<RenderStageTask<T>>& task) const
    {
        return RunCapturingResult([&task] {
            if (task)
                task->Run();
        });
    }
};

// Reduce function of a stage: folds one task's result into the running total with the
// precedence -108 over -1 over 1 over 0. Other codes leave the total unchanged.
void ReduceRenderResults(QVResult& total, const QVResult& result);
