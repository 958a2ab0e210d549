/*
 * Each cell's day list is a QListWidget whose items only mirror the texts and values of the
 * model's lines. What is drawn, and which line is selected, is read from the grid's MonthGridModel
 * by DayLineDelegate at paint time. Presses, double-clicks and the wheel are handed to the owning
 * CBigCalendarCtrl, while key presses are ignored and pass on to it as the parent widget.
 * paintLine is static so that the grid's picture export draws lines exactly as a list does.
 */
#include "gui/calendar/CBigCalendarTask.h"

#include "gui/calendar/CBigCalendarCtrl.h"
#include "gui/calendar/CalendarQt.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace morvia {

namespace {

const QPixmap& lineIcon(LineIcon icon)
{
    // Loaded once, on the first call, from the program's resources.
    static const QPixmap income(QStringLiteral(":/res/icons/calendar_income.png"));
    static const QPixmap header(QStringLiteral(":/res/icons/calendar_header.png"));
    static const QPixmap appointment(QStringLiteral(":/res/icons/calendar_appointment.png"));
    switch (icon) {
    case LineIcon::IncomeHeader:
        return income;
    case LineIcon::Appointment:
        return appointment;
    // Any other icon, the group header included, gets the header picture; paintLine asks only when
    // the icon is not None.
    default:
        return header;
    }
}

Qt::Alignment alignmentOf(TextAlign align)
{
    switch (align) {
    case TextAlign::Centre:
        return Qt::AlignHCenter;
    case TextAlign::Right:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

} // namespace

// Draws the lines from the grid's model: the list's own items only carry
// the texts and values.
class DayLineDelegate : public QStyledItemDelegate
{
public:
    explicit DayLineDelegate(CBigCalendarTask* list)
        : QStyledItemDelegate(list)
        , m_list(list)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Friendship gives the delegate the list's grid and cell, so it reads the model's current
        // lines rather than the items.
        const MonthGridModel& model = m_list->m_grid->model();
        const DayLineList& lines = model.lines(m_list->m_cell);
        const int row = index.row();
        // Rows beyond the model's lines, which can occur while the items wait for a refill, draw
        // nothing.
        if (row < 0 || row >= static_cast<int>(lines.size()))
            return;
        painter->save();
        painter->setClipRect(option.rect);
        CBigCalendarTask::paintLine(*painter, m_list->font(), lines[static_cast<size_t>(row)], option.rect,
                                    model.listSelection(m_list->m_cell) == row);
        painter->restore();
    }

    // Every row has the same fixed height; with uniform item sizes the list asks for it once for
    // all rows.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(10, kDayLineHeight); }

private:
    CBigCalendarTask* m_list;
};

CBigCalendarTask::CBigCalendarTask(CBigCalendarCtrl* grid, GridCell cell)
    : QListWidget(grid)
    , m_grid(grid)
    , m_cell(cell)
{
    setObjectName(QStringLiteral("dayList%1").arg(listId()));
    setFont(grid->gridFont());
    setItemDelegate(new DayLineDelegate(this));
    setUniformItemSizes(true);
    // The model owns the selection and the grid owns the keyboard, so the list keeps neither.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolling by item makes the vertical bar's value a line index, which firstShownLine returns.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(false);
    // The cell's shading and highlight show through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Transparent base and window brushes let the cell's shading show through.
    QPalette p = palette();
    p.setBrush(QPalette::Base, Qt::transparent);
    p.setBrush(QPalette::Window, Qt::transparent);
    setPalette(p);
}

void CBigCalendarTask::fill(const DayLineList& lines)
{
    clear();
    for (const DayLine& line : lines) {
        // Item k stands for line k, the match that lineAt and the delegate rely on.
        auto* item = new QListWidgetItem(QString::fromStdString(line.text), this);
        item->setData(Qt::UserRole, line.value);
    }
}

int CBigCalendarTask::firstShownLine() const
{
    return verticalScrollBar()->value();
}

int CBigCalendarTask::lineAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    return index.isValid() ? index.row() : -1;
}

void CBigCalendarTask::paintLine(QPainter& p, const QFont& font, const DayLine& line, const QRect& rect, bool selected)
{
    // The model's Rect has an exclusive right and bottom: a QRect at (10, 40) of 100 by 20 becomes
    // {10, 40, 110, 60}.
    const DayLinePaint d = paintDayLine(
        line, Rect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()}, selected);
    // Drawn bottom to top: fill, box rows, outline, icon, main text, then any trailing text
    // right-aligned in its own rect.
    p.setFont(font);
    if (d.fill)
        p.fillRect(rect, toQColor(*d.fill));
    for (const Fill& row : d.boxRows)
        p.fillRect(toQRect(row.rect), toQColor(row.colour));
    if (!d.outline.empty()) {
        QPolygon outline;
        for (const Point& pt : d.outline)
            outline << QPoint(pt.x, pt.y);
        p.setPen(QPen(toQColor(d.outlineColour), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(outline);
    }
    if (d.icon != LineIcon::None)
        p.drawPixmap(toQRect(d.iconRect), lineIcon(d.icon));
    const int flags = Qt::AlignTop | Qt::TextSingleLine;
    p.setPen(toQColor(d.textColour));
    p.drawText(toQRect(d.textRect), flags | alignmentOf(d.textAlign), QString::fromStdString(line.text));
    if (!d.trailingText.empty()) {
        p.setPen(toQColor(d.trailingColour));
        p.drawText(toQRect(d.trailingRect), flags | Qt::AlignRight, QString::fromStdString(d.trailingText));
    }
}

void CBigCalendarTask::mousePressEvent(QMouseEvent* event)
{
    // lineAt gives -1 below the last line, and the grid receives that value as it is.
    const int line = lineAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        m_grid->listPressed(this, line);
    else if (event->button() == Qt::RightButton)
        m_grid->listRightPressed(this, line, event->globalPosition().toPoint());
    // Accepting without calling the base class keeps QListWidget from selecting or scrolling on
    // its own.
    event->accept();
}

void CBigCalendarTask::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void CBigCalendarTask::mouseMoveEvent(QMouseEvent* event)
{
    // No drag selection: the grid owns the selected line.
    event->accept();
}

void CBigCalendarTask::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_grid->listDoubleClicked(this, lineAt(event->position().toPoint()));
    event->accept();
}

void CBigCalendarTask::wheelEvent(QWheelEvent* event)
{
    // Forwarded so the wheel scrolls the grid's weeks instead of this list's lines.
    m_grid->wheelTurned(event);
}

void CBigCalendarTask::keyPressEvent(QKeyEvent* event)
{
    // Keys belong to the grid.
    event->ignore();
}

} // namespace morvia
