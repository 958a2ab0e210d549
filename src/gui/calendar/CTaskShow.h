#pragma once
// The appointment and task dialog ("任务详情"): start and due pickers, title,
// priority, completion, and the box "这是日程" that turns the due pickers off.

// moc (Qt 6.4) cannot read the C++20 library headers the calendar core brings in.
#ifndef Q_MOC_RUN
#include "core/calendar/CalendarCommands.h"
#endif

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace morvia {

class CNumberEdit;

class CTaskShow : public QDialog
{
    Q_OBJECT

public:
    explicit CTaskShow(QWidget* parent = nullptr);

    // Set before exec(); read after it returned Accepted.
    TaskForm form;
    bool editing = false; // the accept button reads "修改" instead of "确定"

    int exec() override;
    // Fills the controls from the fields (done by exec()).
    void loadFields();
    void accept() override;

    // The controls, for tests.
    QDateEdit* startDate() const { return m_startDate; }
    QTimeEdit* startTime() const { return m_startTime; }
    QDateEdit* dueDate() const { return m_dueDate; }
    QTimeEdit* dueTime() const { return m_dueTime; }
    QLineEdit* titleEdit() const { return m_title; }
    QComboBox* priorityBox() const { return m_priority; }
    CNumberEdit* completionEdit() const { return m_completion; }
    QCheckBox* appointmentBox() const { return m_appointment; }
    QPushButton* okButton() const { return m_ok; }

private:
    void followAppointmentBox();

    QDateEdit* m_startDate;
    QTimeEdit* m_startTime;
    QDateEdit* m_dueDate;
    QTimeEdit* m_dueTime;
    QLineEdit* m_title;
    QComboBox* m_priority;
    CNumberEdit* m_completion;
    QCheckBox* m_appointment;
    QPushButton* m_ok;
    int m_shownPriority = 1;
};

} // namespace morvia
