// A combo box whose selection never stays empty.
#pragma once

#include <QComboBox>

// When the selection becomes empty, the last valid item is selected again; every valid selection
// is reported once through sanitizedCurrentIndexChanged.
class ComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit ComboBox(QWidget* parent = nullptr);
    ~ComboBox() override;

signals:
    void sanitizedCurrentIndexChanged(int index);

public slots:
    void sanitize(int new_index);

private:
    int lastValidIndex = -1;
};
