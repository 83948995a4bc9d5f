// The photo-sharing upload dialog the filter window's upload button runs.
#pragma once

#include <QDialog>
#include <QList>

// This build has no upload: the dialog only says so and offers OK. The window runs it with exec()
// for the chosen images of the host adapter and destroys it right after.
class ToFlickrDialog : public QDialog {
    Q_OBJECT

public:
    ToFlickrDialog(QWidget* parent, QList<int> imageIds);
    ~ToFlickrDialog() override;
};
