// What every installer page's model answers: its title, its label in the step column and its text.
#pragma once

#include <QObject>
#include <QString>

class StepModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StepModel() override;

    virtual QString mainLabelText() const = 0;
    virtual QString stepIndicatorLabelText() const = 0;
    // Plain text, or rich text (HTML) where Qt::mightBeRichText says so.
    virtual QString informativeText() const = 0;

signals:
    // The title or the text changed; the frame re-reads them when the page is current.
    void textsChanged();
};
