// A widget that edits one or more parameters of the current parameter map.
#pragma once

#include <QList>
#include <QVariant>
#include <QWidget>

// The filter window asks ParameterKeys once and remembers the control under each key; it connects
// ValueChanged(int,QVariant) to its parameter change, its own parameter-change signal to
// SetValueWithKey(int,QVariant), and a control's AddUndoStep() signal, where the subclass has one,
// to its undo stack. A control emits ValueChanged only for the user's edits: SetValueWithKey
// ignores keys the control does not own and updates the widgets with their signals blocked, so a
// value pushed in is never echoed back. The value's type is the subclass's (int, double, or a
// colour's text form).
//
// Note: inside a subclass the member ParameterKeys hides the namespace of parameter keys; name
// that one ::ParameterKeys.
class ParameterControl : public QWidget {
    Q_OBJECT

public:
    explicit ParameterControl(QWidget* parent = nullptr);
    ~ParameterControl() override;

    // The keys the control edits.
    virtual QList<int> ParameterKeys() const = 0;

public slots:
    // Shows a value that changed elsewhere; emits nothing.
    virtual void SetValueWithKey(int key, QVariant value) = 0;

signals:
    void ValueChanged(int key, QVariant val);
};
