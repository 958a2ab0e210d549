#pragma once
// The month grid: up to six weeks of up to seven days under a band of weekday
// names, each cell with its day number and its day list. Navigation, hits and
// everything painted come from MonthGridModel; this widget forwards mouse,
// keys, wheel and scroll bar to it, acts on what it answers and draws it.
// It never writes to the cabinet: it asks its view to open or delete entries.

// moc (Qt 6.4) cannot read the C++20 library headers the calendar core brings in.
#ifndef Q_MOC_RUN
#include "core/calendar/MonthGridModel.h"
#endif

#include <QFont>
#include <QMetaType>
#include <QWidget>

#include <array>

class QScrollBar;

#ifndef Q_MOC_RUN
Q_DECLARE_METATYPE(morvia::EntryKey)
Q_DECLARE_METATYPE(morvia::CalendarDay)
#endif

namespace morvia {

class CBigCalendarTask;

class CBigCalendarCtrl : public QWidget
{
    Q_OBJECT

public:
    CBigCalendarCtrl(const CCalendarDoc& doc, MonthGridModel::Clock clock, QWidget* parent = nullptr);

    const MonthGridModel& model() const { return m_model; }
    const QFont& gridFont() const { return m_font; }
    QScrollBar* scrollBar() const { return m_scroll; }
    CBigCalendarTask* dayList(GridCell cell) const;

    // --- Offered to the calendar view ---------------------------------------
    void setWeeks(int weeks);
    void setDays(int days);
    void toggleStatistics();
    // Rebuilds every line and takes the keyboard focus.
    void refresh();
    // Rebuilds the lines when the entry list changed (no focus change).
    void documentChanged();
    // The small month calendar's choice.
    void goToDateAndSelect(CalendarDay day);
    std::optional<CalendarDay> selectedDay() const { return m_model.selectedDay(); }
    // The selected line of the selected day is an entry (not a header).
    bool selectedLineIsEntry() const;
    // Commands "删除" and "查看" come back as the Delete and Enter keys.
    void sendKey(GridKey key);

    // The grid's client area (without the scroll bar), and a picture of it:
    // the cells and every shown day list's lines that lie wholly inside it.
    QSize clientSize() const { return {m_model.clientWidth(), m_model.clientHeight()}; }
    void paintInto(QPainter& painter) const;

    // What the band and the cells show, in the widget's locale.
    QStringList weekdayHeader() const;
    QString monthLabelText(GridCell cell) const;

    // --- From the day lists -------------------------------------------------------
    void listPressed(CBigCalendarTask* list, int line);
    void listRightPressed(CBigCalendarTask* list, int line, const QPoint& globalPos);
    void listDoubleClicked(CBigCalendarTask* list, int line);
    void wheelTurned(QWheelEvent* event);

signals:
    // The selected day was changed by the mouse, the keyboard or a day list.
    void dayChanged(morvia::CalendarDay day);
    // Requests to the view (queued by the view's connection).
    void editRequested(const morvia::EntryKey& key);
    void deleteRequested(const morvia::EntryKey& key);
    // The grid's context menu, and the day lists' ("删除", "查看").
    void contextMenuRequested(const QPoint& globalPos);
    void listMenuRequested(const QPoint& globalPos);
    // A double-click on a day with entries: the summary notice (HTML).
    void summaryRequested(const QString& html);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void act(const GridFeedback& f, const QPoint& globalPos = QPoint());
    void placeLists();
    void fillLists();
    void onScrollAction(int action);
    void paintGrid(QPainter& p) const;

    MonthGridModel m_model;
    QFont m_font;
    QScrollBar* m_scroll = nullptr;
    std::array<CBigCalendarTask*, kGridCells> m_lists{};
    uint64_t m_filledRevision = ~uint64_t{0};
    int m_wheelRest = 0;
};

} // namespace morvia
