// The host batch's delegate: the results go into the host image, so it only relays progress.
#pragma once

#include "app/RenderAndSaveToDiskDelegate.h"

// Forwards progress and abort to its inner delegate (in server mode the remote host adapter)
// and counts finished images for the overall progress. It loads, writes and shows nothing.
class RemoteRenderDelegate : public RenderAndSaveToDiskDelegate {
public:
    RemoteRenderDelegate(ProgressAbortDelegate* inner, const QString& outputFolder, const QString& suffix);

    // Takes the image count and clears the done count; true.
    bool BeginBatch(const QList<QString>& paths) override;
    // Nothing.
    void BeginImage(int index, const QString& path, const FilterParameters& parameters) override;
    // Counts the image as done and reports the overall progress; nothing else.
    void SaveImage(std::shared_ptr<QVImageBuffer> result, int resultCode, QString& errorLog) override;
    // Nothing: the host reports the outcome.
    void ShowErrors(QString& errorLog) override;
};
