/*
 * Shows a TaskForm for editing: the constructor builds the controls and sets both times to now,
 * exec() copies form into the controls through loadFields() before running the dialog, and
 * accept() copies the controls back into form before closing, so form changes only when the dialog
 * is accepted. The appointment box keeps the due pickers disabled while it is checked.
 */
#include "gui/calendar/CTaskShow.h"

#include "gui/calendar/CNumberEdit.h"
#include "gui/calendar/CalendarQt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace morvia {

namespace {

QDateEdit* datePicker(QWidget* parent)
{
    auto* d = new QDateEdit(parent);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setCalendarPopup(true);
    // Keeps picked dates between the calendar's first and last day.
    d->setDateRange(toQDate(kFirstCalendarDay), toQDate(kLastCalendarDay));
    return d;
}

QTimeEdit* timePicker(QWidget* parent)
{
    auto* t = new QTimeEdit(parent);
    t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return t;
}

} // namespace

CTaskShow::CTaskShow(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("任务详情"));
    const CalendarTime now = CalendarTime::now();
    // A form the caller never filled still opens on the current time.
    form.start = now;
    form.due = now;

    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("日常/任务"), this);
    auto* grid = new QGridLayout(group);
    m_startDate = datePicker(group);
    m_startTime = timePicker(group);
    m_dueDate = datePicker(group);
    m_dueTime = timePicker(group);
    m_title = new QLineEdit(group);
    m_priority = new QComboBox(group);
    m_priority->addItems(
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")});
    // Completion steps up to kCompletionMax but takes up to nine typed digits, which stay as
    // typed.
    m_completion = new CNumberEdit(kCompletionMax, 9, group);
    m_appointment = new QCheckBox(QStringLiteral("这是日程"), group);

    grid->addWidget(new QLabel(QStringLiteral("开始时间："), group), 0, 0);
    grid->addWidget(m_startDate, 0, 1);
    grid->addWidget(m_startTime, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("截止时间："), group), 1, 0);
    grid->addWidget(m_dueDate, 1, 1);
    grid->addWidget(m_dueTime, 1, 2);
    grid->addWidget(m_appointment, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("日程/任务："), group), 2, 0);
    grid->addWidget(m_title, 2, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("优先级："), group), 3, 0);
    grid->addWidget(m_priority, 3, 1);
    auto* completionRow = new QHBoxLayout;
    completionRow->addWidget(new QLabel(QStringLiteral("完成度："), group));
    completionRow->addWidget(m_completion, 1);
    completionRow->addWidget(new QLabel(QStringLiteral("%"), group));
    grid->addLayout(completionRow, 3, 2, 1, 2);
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
    connect(m_ok, &QPushButton::clicked, this, &CTaskShow::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_appointment, &QCheckBox::toggled, this, &CTaskShow::followAppointmentBox);
}

void CTaskShow::loadFields()
{
    m_ok->setText(editing ? QStringLiteral("修改") : QStringLiteral("确定"));
    m_startDate->setDate(toQDate(form.start.day()));
    m_startTime->setTime(toQTime(form.start));
    m_dueDate->setDate(toQDate(form.due.day()));
    m_dueTime->setTime(toQTime(form.due));
    m_title->setText(QString::fromStdString(form.title));
    // Kept so accept() can pass the loaded priority to priorityFromList along with the chosen list
    // index.
    m_shownPriority = form.priority;
    m_priority->setCurrentIndex(priorityListIndex(form.priority));
    m_completion->setNumber(form.completion);
    m_appointment->setChecked(form.appointment);
    // Called directly because setChecked() emits toggled only when the state changes, which would
    // leave the due pickers' enabled state from a previous run.
    followAppointmentBox();
}

void CTaskShow::followAppointmentBox()
{
    const bool task = !m_appointment->isChecked();
    m_dueDate->setEnabled(task);
    m_dueTime->setEnabled(task);
}

int CTaskShow::exec()
{
    // Loading here means fields set between construction and exec() are what the person sees.
    loadFields();
    m_title->setFocus();
    return QDialog::exec();
}

void CTaskShow::accept()
{
    // Writes form only here, just before closing as Accepted; a rejected dialog leaves form as it
    // was loaded.
    form.start = fromPickers(m_startDate->date(), m_startTime->time());
    form.due = fromPickers(m_dueDate->date(), m_dueTime->time());
    form.title = m_title->text().toStdString();
    form.priority = priorityFromList(m_priority->currentIndex(), m_shownPriority);
    // number() reads the digits as typed, so a value above kCompletionMax is stored unchanged.
    form.completion = m_completion->number();
    form.appointment = m_appointment->isChecked();
    QDialog::accept();
}

} // namespace morvia
