// Result reduction of a stage's parallel tasks.
#include "render/ProcessTask.h"

void ReduceRenderResults(QVResult& total, const QVResult& result)
{
    switch (result.code) {
    case QVResult::kAborted:
        if (total.code == QVResult::kSuccess)
            total = result;
        break;
    case QVResult::kFailed:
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
