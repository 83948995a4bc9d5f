// Routing of a batch's error log: a widget layer installs a dialog, otherwise the log goes to stderr.
#pragma once

#include <QString>

#include <memory>

// Shows the failures collected during a batch of renders, once, after its last image. Returns
// when the user has read them. GUI thread only.
class ErrorLogPresenter {
public:
    virtual ~ErrorLogPresenter();
    // log holds one entry per failure, each ended by a line break; it is never empty.
    virtual void ShowErrorLog(const QString& log) = 0;
};

// The presenter of processes without widgets: writes each entry as one line on stderr.
class ConsoleErrorLogPresenter : public ErrorLogPresenter {
public:
    void ShowErrorLog(const QString& log) override;
};

// The presenter the disk batch's delegate shows its log through; the console presenter until
// another is installed. Passing null restores it.
void SetErrorLogPresenter(std::shared_ptr<ErrorLogPresenter> presenter);
std::shared_ptr<ErrorLogPresenter> CurrentErrorLogPresenter();
