// Test helper: answers the modal dialogs, message boxes and popup menus that code under test
// opens and runs until the user closes them.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class QWidget;

// While it lives, every modal window (a dialog or message box run with exec()) and every popup
// menu that is shown is recorded and handed to the next queued action, which runs inside the
// widget's own event loop once it is up. A widget that appears with no action queued is recorded
// as unexpected and closed (rejected, or the menu hidden), so a faulty test fails instead of
// hanging. Make it after the QApplication. GUI thread.
class ModalWidgetDriver : public QObject {
public:
    using Action = std::function<void(QWidget* widget)>;

    struct Shown {
        QPointer<QWidget> widget;
        QString className; // e.g. "QMessageBox", "EditSettingsDlg", "QMenu"
        QString title;
        QString text; // a message box's text; empty for other widgets
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons; // button texts without '&', in the order of the widget's children
        QString defaultButton; // without '&'
        QStringList menuEntries; // a menu's action texts (separators left out)
        QWidget* parent = nullptr;
        bool unexpected = false;
    };

    ModalWidgetDriver();
    ~ModalWidgetDriver() override;

    // Queues what to do with the next widget that appears.
    void Then(Action action);
    // Clicks a message box's standard button.
    void ThenPress(QMessageBox::StandardButton button);
    // Clicks the button whose text, without '&', is `text`.
    void ThenPress(const QString& text);
    // Triggers the menu entry whose text, without '&', is `text`, as a click on it would.
    void ThenChooseMenuEntry(const QString& text);

    const std::vector<Shown>& AllShown() const { return shown; }
    // Actions queued and not yet used.
    int Pending() const { return static_cast<int>(actions.size()); }
    int UnexpectedCount() const;

    // Helpers for actions.
    static void PressButton(QWidget* widget, const QString& text);
    static QString WithoutMnemonic(QString text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Handle(QWidget* widget);

    std::deque<Action> actions;
    std::vector<Shown> shown;
};
