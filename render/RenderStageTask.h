// One unit of parallel work of a render stage, with its own progress sink.
#pragma once

#include "base/ProgressUpdateSink.h"

#include <memory>
#include <vector>

template <class T> class RenderStage;
template <class T> struct RenderContext;

// Created by RenderStage::CreateTasks, given a sink by the executor, run exactly once on a
// pool thread, then dropped with the stage's task list. The stage and the context are not
// owned; both outlive the task list of one stage run.
template <class T> class RenderStageTask {
public:
    RenderStageTask(RenderStage<T>* owningStage, RenderContext<T>* renderContext)
        : stage(owningStage)
        , context(renderContext)
    {
    }
    virtual ~RenderStageTask() = default;

    // Does the work: reports through the installed sink, polls the context's abort tester,
    // and ends by exception on abort or failure. The base does nothing.
    virtual void Run() { }

    // The installed sink (may be none). Read by the polling thread while the task runs.
    virtual std::shared_ptr<ProgressUpdateSink> GetProgressSink() const { return progressSink; }
    // Replaces the sink; called before the task runs.
    virtual void SetProgressSink(std::shared_ptr<ProgressUpdateSink> sink) { progressSink = std::move(sink); }

    RenderStage<T>* stage;
    RenderContext<T>* context;

protected:
    std::shared_ptr<ProgressUpdateSink> progressSink;
};

template <class T> using RenderStageTaskList = std::vector<std::shared_ptr<RenderStageTask<T>>>;
