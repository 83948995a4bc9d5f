// Answering modal widgets and popup menus in tests.
#include "testing/ui/ModalWidgetDriver.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

// Looks through the application's events for modal windows and popup menus being shown, and
// answers each with the oldest queued action. The event filter only schedules the work; a zero
// timer then calls Handle, which records the widget and either runs the front of the queue or
// closes the widget as unexpected. The Then functions append to that queue, so a test calls them
// before the code that opens the widgets, in the order the widgets will appear.
bool IsWatched(const QWidget* widget)
{
    return widget->isWindow() && (widget->isModal() || qobject_cast<const QMenu*>(widget));
}

} // namespace

ModalWidgetDriver::ModalWidgetDriver()
{
    qApp->installEventFilter(this);
}

ModalWidgetDriver::~ModalWidgetDriver()
{
    qApp->removeEventFilter(this);
}

QString ModalWidgetDriver::WithoutMnemonic(QString text)
{
    // Every ampersand goes, so "&Open" becomes "Open" and a doubled "&&" vanishes too; texts to
    // match are written accordingly.
    return text.remove(QLatin1Char('&'));
}

bool ModalWidgetDriver::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (IsWatched(widget)) {
            // The widget's own event loop starts right after it is shown; act inside it.
            QPointer<QWidget> guarded(widget);
            // The widget may be hidden or deleted before the timer fires, hence the guarded
            // pointer and the second visibility check. With this as context, the timer does
            // nothing once the driver is gone.
            QTimer::singleShot(0, this, [this, guarded] {
                if (guarded && guarded->isVisible())
                    Handle(guarded);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void ModalWidgetDriver::Handle(QWidget* widget)
{
    Shown record;
    record.widget = widget;
    record.className = QString::fromLatin1(widget->metaObject()->className());
    record.title = widget->windowTitle();
    record.parent = widget->parentWidget();
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        record.text = box->text();
        record.icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            record.buttons << WithoutMnemonic(button->text());
        if (box->defaultButton())
            record.defaultButton = WithoutMnemonic(box->defaultButton()->text());
    } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                record.menuEntries << WithoutMnemonic(action->text());
        }
    } else {
        for (QPushButton* button : widget->findChildren<QPushButton*>()) {
            record.buttons << WithoutMnemonic(button->text());
            if (button->isDefault())
                record.defaultButton = WithoutMnemonic(button->text());
        }
    }

    if (actions.empty()) {
        record.unexpected = true;
        shown.push_back(record);
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
        else if (auto* menu = qobject_cast<QMenu*>(widget))
            menu->hide();
        else
            widget->close();
        return;
    }
    // Recorded before the action runs, so a widget the action itself opens comes later in the
    // list.
    shown.push_back(record);
    // Taken off the queue first: if the action opens another modal widget, the nested Handle call
    // must find the next action in front, not this one again.
    Action action = std::move(actions.front());
    actions.pop_front();
    action(widget);
}

void ModalWidgetDriver::Then(Action action)
{
    actions.push_back(std::move(action));
}

void ModalWidgetDriver::ThenPress(QMessageBox::StandardButton button)
{
    Then([button](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        // Null when the widget is no message box or the box lacks that button; both cases end in
        // the reject below.
        QAbstractButton* target = box ? box->button(button) : nullptr;
        if (target)
            QTest::mouseClick(target, Qt::LeftButton);
        else if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject(); // not the box expected; the test's checks will say so
    });
}

void ModalWidgetDriver::ThenPress(const QString& text)
{
    Then([text](QWidget* widget) { PressButton(widget, text); });
}

void ModalWidgetDriver::ThenChooseMenuEntry(const QString& text)
{
    Then([text](QWidget* widget) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (!menu) {
            widget->close();
            return;
        }
        const QList<QAction*> entries = menu->actions();
        const auto found = std::find_if(entries.begin(), entries.end(),
            [&text](QAction* action) { return WithoutMnemonic(action->text()) == text; });
        if (found == entries.end()) {
            menu->hide();
            return;
        }
        // Return triggers the active entry, so the entry has to be made active before the key is
        // sent.
        menu->setActiveAction(*found);
        QTest::keyClick(menu, Qt::Key_Return);
    });
}

void ModalWidgetDriver::PressButton(QWidget* widget, const QString& text)
{
    for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
        // A hidden button with the same text is passed over; the first visible match is clicked.
        if (WithoutMnemonic(button->text()) == text && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    if (auto* dialog = qobject_cast<QDialog*>(widget))
        dialog->reject(); // no such button; the test's checks will say so
    else
        widget->close();
}

int ModalWidgetDriver::UnexpectedCount() const
{
    return static_cast<int>(
        std::count_if(shown.begin(), shown.end(), [](const Shown& record) { return record.unexpected; }));
}
