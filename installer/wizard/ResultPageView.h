// The result page: the check mark after a successful install, the error sign after a failure.
#pragma once

#include <QWidget>

class QLabel;
class ResultPageModel;

class ResultPageView : public QWidget {
    Q_OBJECT
public:
    explicit ResultPageView(ResultPageModel& model, QWidget* parent = nullptr);

    // The name of the image shown.
    QString shownImage() const { return imageName; }

private:
    void refresh();

    ResultPageModel& model;
    QLabel* image = nullptr;
    QString imageName;
};
