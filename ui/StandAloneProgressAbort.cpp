// The stand-alone batch's progress window.
#include "ui/StandAloneProgressAbort.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// fraction × 100 truncated toward zero; nothing for a value that is not a number.
void ShowFraction(QProgressBar* bar, double fraction)
{
    // The overall bar is null for a single image. NaN leaves a bar at its last value; the clamp
    // below would turn it into 0 and throw the bar back to its start.
    if (!bar || std::isnan(fraction))
        return;
    const double held = std::min(1.0, std::max(0.0, fraction));
    // Truncation keeps 100 for a finished job: 0.999 gives 99.
    bar->setValue(static_cast<int>(held * 100.0));
}

} // namespace

StandAloneProgressAbort::StandAloneProgressAbort(bool severalImages, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setMinimumSize(250, 50);

    auto* layout = new QVBoxLayout;
    imageBar = new QProgressBar;
    layout->addWidget(imageBar);
    // For a single image overallBar stays null, and SetOverallProgress then does nothing.
    if (severalImages) {
        overallBar = new QProgressBar;
        layout->addWidget(overallBar);
    }

    auto* buttonRow = new QHBoxLayout;
    cancelButton = new QPushButton(tr("Cancel"));
    buttonRow->addStretch();
    buttonRow->addWidget(cancelButton);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);

    connect(cancelButton, &QPushButton::clicked, this, &StandAloneProgressAbort::onCancel);
    // The bars and the button were made without a parent; setLayout hands them to this window.
    setLayout(layout);
}

bool StandAloneProgressAbort::ShouldAbort()
{
    // Nothing clears the flag, so one click holds for the window's lifetime.
    return abortRequested;
}

void StandAloneProgressAbort::SetProgress(double fraction)
{
    ShowFraction(imageBar, fraction);
}

void StandAloneProgressAbort::SetOverallProgress(double fraction)
{
    ShowFraction(overallBar, fraction);
}

void StandAloneProgressAbort::onCancel()
{
    abortRequested = true;
}
