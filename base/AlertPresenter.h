// Routing of modal alerts: a widget layer installs a box presenter, otherwise alerts become one stderr line.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

struct AlertRequest {
    QString windowTitle; // title of a box's window; may be empty (not part of a console line)
    QString messageText; // headline; may be empty
    QString informativeText; // body text
    QStringList buttons; // in display order; empty means one default "OK" button
    bool warning = false;
};

// Shows an alert and returns the index of the button the user chose (0 when there was no choice).
// Implementations must be callable from any thread: off the GUI thread they must not open a box.
class AlertPresenter {
public:
    virtual ~AlertPresenter();
    virtual int Present(const AlertRequest& request) = 0;
};

// Writes the alert as one line on stderr and answers 0 (the first button).
class ConsoleAlertPresenter : public AlertPresenter {
public:
    int Present(const AlertRequest& request) override;
    // The single line that Present writes, without its line break.
    static QString FormatLine(const AlertRequest& request);
};

// The presenter used by DisplayAlert and BasicAssert; the console presenter until another is installed.
// Passing null restores the console presenter. Thread-safe.
void SetAlertPresenter(std::shared_ptr<AlertPresenter> presenter);
std::shared_ptr<AlertPresenter> CurrentAlertPresenter();
