// The one seam through which the settings code asks the user something: a modal QMessageBox, or
// in tests a scripted answerer.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

struct SettingsMessageBoxRequest {
    QWidget* parent = nullptr;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

using SettingsMessageBoxAnswerer
    = std::function<QMessageBox::StandardButton(const SettingsMessageBoxRequest&)>;

// Asks the installed answerer; without one shows the request as a modal QMessageBox and answers
// the button the user chose. GUI thread.
QMessageBox::StandardButton AskSettingsMessageBox(const SettingsMessageBoxRequest& request);

// Puts an answerer in the place of the box (null brings the box back); returns the previous one.
SettingsMessageBoxAnswerer SetSettingsMessageBoxAnswerer(SettingsMessageBoxAnswerer answerer);
