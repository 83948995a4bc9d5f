// The settings code's message boxes and their test seam.
#include "ui/SettingsMessageBox.h"

#include <utility>

namespace {

// GUI thread only, like the boxes themselves.
SettingsMessageBoxAnswerer gAnswerer;

} // namespace

QMessageBox::StandardButton AskSettingsMessageBox(const SettingsMessageBoxRequest& request)
{
    if (gAnswerer)
        return gAnswerer(request);
    QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent);
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

SettingsMessageBoxAnswerer SetSettingsMessageBoxAnswerer(SettingsMessageBoxAnswerer answerer)
{
    std::swap(answerer, gAnswerer);
    return answerer;
}
