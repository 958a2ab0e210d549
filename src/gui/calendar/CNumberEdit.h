#pragma once
// A whole-number edit with its own up-down stepper, for the completion and the
// amount of the calendar's dialogs. Typing takes digits only (at most
// maxDigits of them) and is kept as typed: a value above the stepper's range
// is stored as the person wrote it; only the stepper stops at stepperMax.
// (A QSpinBox would clip typed values to its range.)

#include <QAbstractSpinBox>

#include <cstdint>

namespace morvia {

class CNumberEdit : public QAbstractSpinBox
{
    Q_OBJECT

public:
    CNumberEdit(int stepperMax, int maxDigits, QWidget* parent = nullptr);

    // Shows a value. A stored value the person could not type (a negative
    // one) is shown as it is and reads back unchanged while left alone.
    void setNumber(int64_t value);
    // The text read as a whole number (leading digits; none give 0).
    int64_t number() const;
    void setText(const QString& text);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

protected:
    StepEnabled stepEnabled() const override;

private:
    int m_max;
    int m_maxDigits;
    QString m_shown; // the text setNumber() put there
};

} // namespace morvia
