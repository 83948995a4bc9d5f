// Progress relay of the host batch.
#include "app/RemoteRenderDelegate.h"

RemoteRenderDelegate::RemoteRenderDelegate(
    ProgressAbortDelegate* inner, const QString& outputFolder, const QString& suffix)
    : RenderAndSaveToDiskDelegate(inner, outputFolder, suffix)
{
}

bool RemoteRenderDelegate::BeginBatch(const QList<QString>& paths)
{
    imageCount = paths.size();
    // Starts the count afresh, so images of an earlier batch do not add to this one's progress.
    doneCount = 0;
    return true;
}

void RemoteRenderDelegate::BeginImage(int, const QString&, const FilterParameters&) { }

void RemoteRenderDelegate::SaveImage(std::shared_ptr<QVImageBuffer>, int, QString&)
{
    // Counted before the report, so this image is included; the result code is not looked at, and
    // a failed image counts too.
    ++doneCount;
    ReportDoneShare();
}

void RemoteRenderDelegate::ShowErrors(QString&) { }
