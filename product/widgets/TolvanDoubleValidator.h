// The validator of the size fields in percent and the physical units.
#pragma once

#include <QDoubleValidator>

// Reads with the C locale (a period, no group separators) in standard notation. Empty text and a
// lone "." are Intermediate, so the user can start a new number; any other text must be
// Acceptable to QDoubleValidator, so a keystroke that would leave a number beyond the range is
// refused at once.
class TolvanDoubleValidator : public QDoubleValidator {
    Q_OBJECT

public:
    TolvanDoubleValidator(double bottom, double top, int decimals, QObject* parent = nullptr);
    ~TolvanDoubleValidator() override;

    State validate(QString& text, int& position) const override;
};

// The C locale without group separators, which every size field validator reads with.
QLocale SizeFieldLocale();
