#pragma once
// The day list of one cell of the month grid: a transparent list of 20-pixel
// lines (group headers and entries) drawn over the cell's shading. Its lines
// and selection belong to the grid's model; the list only shows them and
// hands mouse and wheel to the grid.

// moc (Qt 6.4) cannot read the C++20 library headers the calendar core brings in.
#ifndef Q_MOC_RUN
#include "core/calendar/DayLines.h"
#include "core/calendar/MonthGridModel.h"
#endif

#include <QListWidget>

namespace morvia {

class CBigCalendarCtrl;

class CBigCalendarTask : public QListWidget
{
    Q_OBJECT

public:
    CBigCalendarTask(CBigCalendarCtrl* grid, GridCell cell);

    GridCell cell() const { return m_cell; }
    // The control id: 1234 + row x 7 + column.
    int listId() const { return MonthGridModel::listId(m_cell); }

    // Empties the list and adds the lines (text and value).
    void fill(const DayLineList& lines);
    // The first line shown (the list scrolls by whole lines).
    int firstShownLine() const;
    // The line under a point of the list, or -1.
    int lineAt(const QPoint& pos) const;

    // Draws one line: a group header's shaded box, icon and centred text, or
    // an entry's text in its priority colour with the appointment icon or the
    // completion. Used by the list and by the grid's picture export.
    static void paintLine(QPainter& painter, const QFont& font, const DayLine& line, const QRect& rect, bool selected);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class DayLineDelegate;
    CBigCalendarCtrl* m_grid;
    GridCell m_cell;
};

} // namespace morvia
