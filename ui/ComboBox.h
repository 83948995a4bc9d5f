// A combo box whose selection never stays empty.
#pragma once

#include <QComboBox>

// When the selection becomes empty, the last valid item is selected again; every valid selection
// is reported once through sanitizedCurrentIndexChanged. Closed and with the keyboard, the list
// takes the characters typed into it (it moves to the entry they begin) before any shortcut of
// its window, as a text field does. Closed, it shows its longest entry whole: a layout never makes
// it narrower than that (an editable list leaves its width to its field).
class ComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit ComboBox(QWidget* parent = nullptr);
    ~ComboBox() override;

    QSize minimumSizeHint() const override;

signals:
    void sanitizedCurrentIndexChanged(int index);

protected:
    bool event(QEvent* event) override;

public slots:
    void sanitize(int new_index);

private:
    int lastValidIndex = -1;
};
