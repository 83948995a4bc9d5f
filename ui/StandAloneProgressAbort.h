// The small window of the stand-alone batch: progress bars and a Cancel button.
#pragma once

#include "app/ProgressAbortDelegate.h"

#include <QDialog>

class QProgressBar;
class QPushButton;

// Shown, not modal, while the stand-alone application renders and saves its images; the batch
// loop's delegate forwards progress to it and asks it whether to stop. A title bar without
// buttons, the image bar, below it the overall bar when several images are rendered, and a
// centred "Cancel" button. Cancel only sets the abort flag: the window stays until the loop has
// stopped. Escape closes it through the dialog's usual reject without setting the flag, and the
// render goes on. It is served by the render's event processing. GUI thread only.
class StandAloneProgressAbort : public QDialog, public ProgressAbortDelegate {
    Q_OBJECT

public:
    explicit StandAloneProgressAbort(bool severalImages, QWidget* parent = nullptr);

    // Whether Cancel was clicked.
    bool ShouldAbort() override;
    // The image bar to fraction × 100, truncated; fractions are held to 0..1.
    void SetProgress(double fraction) override;
    // The overall bar the same way, when there is one.
    void SetOverallProgress(double fraction) override;

    QProgressBar* ImageBar() const { return imageBar; }
    // Null for a batch of one image.
    QProgressBar* OverallBar() const { return overallBar; }
    QPushButton* CancelButton() const { return cancelButton; }

public slots:
    // Sets the abort flag; the window stays and the button stays enabled.
    void onCancel();

private:
    QProgressBar* overallBar = nullptr;
    QProgressBar* imageBar = nullptr;
    QPushButton* cancelButton = nullptr;
    bool abortRequested = false;
};
