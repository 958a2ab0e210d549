/*
 * Shows one income or expense entry as a day, a reason, a kind and an amount, and copies between
 * its MoneyForm and those controls. loadFields (run by exec) fills the controls from the form, and
 * accept copies them back before closing, so a cancelled dialog leaves the form as set.
 */
#include "gui/calendar/CMoneyDlg.h"

#include "gui/calendar/CNumberEdit.h"
#include "gui/calendar/CalendarQt.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace morvia {

CMoneyDlg::CMoneyDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("收支详情"));
    // Today is the default day when the caller sets no form.
    form.day = CalendarTime::now().day();

    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("收入/支出"), this);
    auto* grid = new QGridLayout(group);
    m_day = new QDateEdit(group);
    m_day->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_day->setCalendarPopup(true);
    m_day->setDateRange(toQDate(kFirstCalendarDay), toQDate(kLastCalendarDay));
    m_reason = new QComboBox(group);
    m_reason->setEditable(true);
    // A typed reason must not become a new list line on Enter.
    m_reason->setInsertPolicy(QComboBox::NoInsert);
    for (const char* reason : kMoneyReasons)
        m_reason->addItem(QString::fromUtf8(reason));
    m_kind = new QComboBox(group);
    for (const char* kind : kMoneyKinds)
        m_kind->addItem(QString::fromUtf8(kind));
    // The amount edit gets its stepper limit and at most kAmountDigits digits.
    m_amount = new CNumberEdit(kAmountStepperMax, kAmountDigits, group);

    grid->addWidget(new QLabel(QStringLiteral("开始时间："), group), 0, 0);
    grid->addWidget(m_day, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("理由："), group), 1, 0);
    grid->addWidget(m_reason, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("收/支："), group), 2, 0);
    grid->addWidget(m_kind, 2, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("金额："), group), 3, 0);
    grid->addWidget(m_amount, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("元"), group), 3, 2);
    grid->setColumnStretch(1, 1);
    layout->addWidget(group);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &CMoneyDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CMoneyDlg::loadFields()
{
    // Editing changes only the button's text; the form's fields load the same way.
    m_ok->setText(editing ? QStringLiteral("修改") : QStringLiteral("确定"));
    m_day->setDate(toQDate(form.day));
    m_reason->setEditText(QString::fromStdString(form.reason));
    // The kind box's index comes from the form's priority, and accept maps it back the same way.
    m_kind->setCurrentIndex(moneyKindIndex(form.priority));
    m_amount->setNumber(form.amount);
}

int CMoneyDlg::exec()
{
    loadFields();
    // The reason box takes focus when the dialog opens.
    m_reason->setFocus();
    return QDialog::exec();
}

void CMoneyDlg::accept()
{
    // The day changes only when the picked date converts to a calendar day.
    if (const auto day = fromQDate(m_day->date()))
        form.day = *day;
    form.reason = m_reason->currentText().toStdString();
    form.priority = moneyKindPriority(m_kind->currentIndex());
    form.amount = m_amount->number();
    QDialog::accept();
}

} // namespace morvia
