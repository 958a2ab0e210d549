#pragma once
// The income and expense dialog ("收支详情"): the day, the reason (a list to
// choose from or any text), income or expense, and the amount in yuan.

// moc (Qt 6.4) cannot read the C++20 library headers the calendar core brings in.
#ifndef Q_MOC_RUN
#include "core/calendar/CalendarCommands.h"
#endif

#include <QDialog>

class QComboBox;
class QDateEdit;
class QPushButton;

namespace morvia {

class CNumberEdit;

class CMoneyDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CMoneyDlg(QWidget* parent = nullptr);

    // Set before exec(); read after it returned Accepted.
    MoneyForm form;
    bool editing = false; // the accept button reads "修改" instead of "确定"

    int exec() override;
    // Fills the controls from the fields (done by exec()).
    void loadFields();
    void accept() override;

    // The controls, for tests.
    QDateEdit* dayPicker() const { return m_day; }
    QComboBox* reasonBox() const { return m_reason; }
    QComboBox* kindBox() const { return m_kind; }
    CNumberEdit* amountEdit() const { return m_amount; }
    QPushButton* okButton() const { return m_ok; }

    // The most digits the amount takes.
    static constexpr int kAmountDigits = 9;

private:
    QDateEdit* m_day;
    QComboBox* m_reason;
    QComboBox* m_kind;
    CNumberEdit* m_amount;
    QPushButton* m_ok;
};

} // namespace morvia
