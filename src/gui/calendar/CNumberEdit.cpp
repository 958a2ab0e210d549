/*
 * Keeps the number only as the line edit's text: setNumber writes it and remembers it in m_shown,
 * number() parses the current text on each call, and stepping, step enabling and validation all
 * work from that text.
 */
#include "gui/calendar/CNumberEdit.h"

#include "core/calendar/CalendarCommands.h"

#include <QLineEdit>

#include <algorithm>

namespace morvia {

CNumberEdit::CNumberEdit(int stepperMax, int maxDigits, QWidget* parent)
    : QAbstractSpinBox(parent)
    , m_max(stepperMax)
    , m_maxDigits(maxDigits)
{
    setNumber(0);
}

void CNumberEdit::setNumber(int64_t value)
{
    m_shown = QString::number(value);
    lineEdit()->setText(m_shown);
    update();
}

int64_t CNumberEdit::number() const
{
    return readWholeNumber(lineEdit()->text().toStdString());
}

void CNumberEdit::setText(const QString& text)
{
    lineEdit()->setText(text);
    update();
}

void CNumberEdit::stepBy(int steps)
{
    // A typed value above the range steps from the range's end: text 150 with stepperMax 100 goes
    // to 99 on one step down.
    const int64_t from = std::clamp<int64_t>(number(), 0, m_max);
    const int64_t to = std::clamp<int64_t>(from + steps, 0, m_max);
    lineEdit()->setText(QString::number(to));
    lineEdit()->selectAll();
    update();
}

QAbstractSpinBox::StepEnabled CNumberEdit::stepEnabled() const
{
    const int64_t v = number();
    StepEnabled e = StepNone;
    if (v < m_max)
        e |= StepUpEnabled;
    if (v > 0)
        e |= StepDownEnabled;
    return e;
}

QValidator::State CNumberEdit::validate(QString& input, int&) const
{
    // Lets the text setNumber put there, such as a negative value, pass the digit check.
    if (input == m_shown)
        return QValidator::Acceptable;
    if (input.size() > m_maxDigits)
        return QValidator::Invalid;
    for (QChar c : input)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QValidator::Invalid;
    return QValidator::Acceptable;
}

} // namespace morvia
