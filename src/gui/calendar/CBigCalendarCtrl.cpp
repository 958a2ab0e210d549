/*
 * Implements the month-grid widget as a thin shell around MonthGridModel. Every input (mouse,
 * wheel, key, scroll-bar action, or a press on one of the 42 child day lists it creates) becomes a
 * model call whose GridFeedback goes through act(). act() is the one place that relays out the
 * lists, repaints, syncs the scroll bar, takes focus and emits the view's signals. The lists are
 * filled from the model's lines and refilled only when the model's lines revision differs from
 * m_filledRevision. Painting reads everything from the model, and paintInto adds the lists' lines
 * for a picture of the grid.
 */
#include "gui/calendar/CBigCalendarCtrl.h"

#include "gui/calendar/CBigCalendarTask.h"
#include "gui/calendar/CalendarQt.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace morvia {

namespace {

// One wheel notch; finer devices add up to it.
constexpr int kWheelNotch = 120;

// A one-pixel line with its end pixel excluded. The grid's lines and the
// "more" mark are all horizontal or vertical: they are filled as spans.
void drawSegment(QPainter& p, const Segment& s, const QColor& colour)
{
    // For a vertical segment from (5,2) to (5,6) the span covers rows 2 to 5; drawn from (5,6) to
    // (5,2) it covers rows 3 to 6, so the pixel left out is always the `to` end. Any other slope
    // falls back to a pen line, and a zero-length segment draws nothing.
    const Point a = s.from, b = s.to;
    if (a.x == b.x && a.y != b.y) {
        const int top = a.y < b.y ? a.y : b.y + 1;
        p.fillRect(QRect(a.x, top, 1, std::abs(b.y - a.y)), colour);
    } else if (a.y == b.y && a.x != b.x) {
        const int left = a.x < b.x ? a.x : b.x + 1;
        p.fillRect(QRect(left, a.y, std::abs(b.x - a.x), 1), colour);
    } else if (a.x != b.x || a.y != b.y) {
        p.setPen(colour);
        p.drawLine(a.x, a.y, b.x, b.y);
    }
}

std::optional<GridKey> gridKeyOf(const QKeyEvent* event)
{
    // Any Ctrl, Alt or Meta combination is left unmapped so shortcuts reach the window; Shift does
    // not block the mapping.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return GridKey::Enter;
    case Qt::Key_Delete:
        return GridKey::Delete;
    case Qt::Key_PageUp:
        return GridKey::PageUp;
    case Qt::Key_PageDown:
        return GridKey::PageDown;
    case Qt::Key_Up:
        return GridKey::Up;
    case Qt::Key_Down:
        return GridKey::Down;
    case Qt::Key_Left:
        return GridKey::Left;
    case Qt::Key_Right:
        return GridKey::Right;
    default:
        return std::nullopt;
    }
}

} // namespace

CBigCalendarCtrl::CBigCalendarCtrl(const CCalendarDoc& doc, MonthGridModel::Clock clock, QWidget* parent)
    : QWidget(parent)
    , m_model(doc, std::move(clock))
    , m_font(calendarFont())
{
    // Registered so the EntryKey and CalendarDay signals can cross queued connections, which copy
    // their arguments through the meta-type system.
    qRegisterMetaType<morvia::EntryKey>();
    qRegisterMetaType<morvia::CalendarDay>();
    setFocusPolicy(Qt::StrongFocus);
    // The right button's menus are opened by the model's feedback.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // paintGrid fills the whole area itself, starting with white, so Qt need not clear it before
    // each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_scroll = new QScrollBar(Qt::Vertical, this);
    // The range is the model's, and the value is always written from scrollBarValue(), never kept
    // by the bar on its own.
    m_scroll->setRange(0, MonthGridModel::kScrollRange);
    m_scroll->setPageStep(10);
    m_scroll->setValue(m_model.scrollBarValue());
    connect(m_scroll, &QScrollBar::actionTriggered, this, &CBigCalendarCtrl::onScrollAction);
    // One list per possible cell, 6 rows by 7 columns, stored at row x 7 + column, the same index
    // dayList reads. They are filled here but only get their geometry in placeLists.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 7; ++c)
            m_lists[static_cast<size_t>(r * 7 + c)] = new CBigCalendarTask(this, {r, c});
    fillLists();
}

CBigCalendarTask* CBigCalendarCtrl::dayList(GridCell cell) const
{
    // Cells outside the 6 by 7 grid give nullptr instead of reading past the array.
    if (cell.row < 0 || cell.row >= 6 || cell.column < 0 || cell.column >= 7)
        return nullptr;
    return m_lists[static_cast<size_t>(cell.row * 7 + cell.column)];
}

// --- Offered to the view ------------------------------------------------------------

void CBigCalendarCtrl::setWeeks(int weeks)
{
    act(m_model.setWeeks(weeks));
}

void CBigCalendarCtrl::setDays(int days)
{
    act(m_model.setDays(days));
}

void CBigCalendarCtrl::toggleStatistics()
{
    act(m_model.toggleStatistics());
}

void CBigCalendarCtrl::refresh()
{
    act(m_model.refresh());
}

void CBigCalendarCtrl::documentChanged()
{
    // syncWithDocument reports whether the lines changed; only then are a redraw and relisting
    // forced, with no focus change.
    if (m_model.syncWithDocument()) {
        GridFeedback f;
        f.redraw = f.relisted = true;
        act(f);
    }
}

void CBigCalendarCtrl::goToDateAndSelect(CalendarDay day)
{
    act(m_model.goToDateAndSelect(day));
}

bool CBigCalendarCtrl::selectedLineIsEntry() const
{
    const auto day = m_model.selectedDay();
    const int line = m_model.selectedLine();
    if (!day || line < 0)
        return false;
    // Only shown cells are searched, and the first one holding the selected day decides. A
    // selected day that is not on screen, a line past the end of its list or a header line all
    // give false.
    for (const GridCell cell : m_model.shownCells()) {
        if (m_model.cellDay(cell) != *day)
            continue;
        const DayLineList& lines = m_model.lines(cell);
        return line < static_cast<int>(lines.size()) && !lines[static_cast<size_t>(line)].isHeader();
    }
    return false;
}

void CBigCalendarCtrl::sendKey(GridKey key)
{
    act(m_model.key(key));
}

// --- Feedback -----------------------------------------------------------------------

void CBigCalendarCtrl::act(const GridFeedback& f, const QPoint& globalPos)
{
    // Order matters: the lists reset their scroll before placeLists scrolls the selected line into
    // view, and the signals come last, so receivers already see the new selection and layout.
    if (f.listsToTop)
        for (CBigCalendarTask* list : m_lists)
            list->scrollToTop();
    // A changed lines revision forces the relayout even when the feedback asks for none, so the
    // lists never show stale lines.
    if (f.redraw || f.relisted || m_model.linesRevision() != m_filledRevision) {
        placeLists();
        update();
    }
    {
        // The blocker keeps this programmatic update from sending the bar's own signals back into
        // the grid.
        const QSignalBlocker block(m_scroll);
        m_scroll->setValue(m_model.scrollBarValue());
    }
    if (f.takeFocus)
        setFocus(Qt::OtherFocusReason);
    // The mouse stays with the grid from press to release by Qt's implicit
    // grab, so captureMouse and releaseMouse need nothing more here.
    if (f.dayChanged && m_model.selectedDay())
        emit dayChanged(*m_model.selectedDay());
    // globalPos is meaningful only for a right release; other callers pass the default point.
    if (f.contextMenu)
        emit contextMenuRequested(globalPos);
    if (f.open)
        emit editRequested(*f.open);
    if (f.remove)
        emit deleteRequested(*f.remove);
}

void CBigCalendarCtrl::fillLists()
{
    for (CBigCalendarTask* list : m_lists)
        list->fill(m_model.lines(list->cell()));
    // Recording the revision is what stops placeLists and act from refilling again until the
    // model's lines change.
    m_filledRevision = m_model.linesRevision();
}

void CBigCalendarCtrl::placeLists()
{
    if (m_model.linesRevision() != m_filledRevision)
        fillLists();
    for (CBigCalendarTask* list : m_lists) {
        const GridCell cell = list->cell();
        const Rect r = m_model.listRect(cell);
        // A list is hidden when its cell is not shown or its rect is empty, though its geometry is
        // still set.
        const bool shown = m_model.isShown(cell) && r.width() > 0 && r.height() > 0;
        list->setGeometry(toQRect(r));
        list->setVisible(shown);
        if (!shown)
            continue;
        const int selected = m_model.listSelection(cell);
        // A selection outside the list's items, including -1 for none, scrolls nothing.
        if (selected >= 0 && selected < list->count())
            list->scrollToItem(list->item(selected));
        // The delegate draws the selection from the model, which the list does not track, so its
        // viewport is repainted every time.
        list->viewport()->update();
    }
}

// --- Painting -------------------------------------------------------------------------

QStringList CBigCalendarCtrl::weekdayHeader() const
{
    const QLocale loc = locale();
    WeekdayNames full, shortNames;
    for (int i = 0; i < 7; ++i) {
        // Index 0 is Sunday: i = 0 goes to Qt's 7, i = 1 to Monday's 1, and so on up to i = 6 for
        // Saturday's 6.
        const int qtDay = i == 0 ? 7 : i; // Qt counts Monday = 1 .. Sunday = 7
        full[static_cast<size_t>(i)] = loc.dayName(qtDay, QLocale::LongFormat).toStdString();
        shortNames[static_cast<size_t>(i)] = loc.dayName(qtDay, QLocale::ShortFormat).toStdString();
    }
    const QFontMetrics fm(m_font);
    QStringList labels;
    // The model picks between full and short names by measuring them in the grid's font with this
    // width function.
    for (const std::string& label : m_model.weekdayLabels(full, shortNames, [&fm](const std::string& text) {
             return fm.horizontalAdvance(QString::fromStdString(text));
         }))
        labels << QString::fromStdString(label);
    return labels;
}

QString CBigCalendarCtrl::monthLabelText(GridCell cell) const
{
    const QLocale loc = locale();
    MonthNames full, shortNames;
    for (int m = 1; m <= 12; ++m) {
        // Month m goes to index m - 1, so January sits at 0 and December at 11.
        full[static_cast<size_t>(m - 1)] = loc.monthName(m, QLocale::LongFormat).toStdString();
        shortNames[static_cast<size_t>(m - 1)] = loc.monthName(m, QLocale::ShortFormat).toStdString();
    }
    const QFontMetrics fm(m_font);
    return QString::fromStdString(m_model.monthLabel(cell, full, shortNames, [&fm](const std::string& text) {
        return fm.horizontalAdvance(QString::fromStdString(text));
    }));
}

void CBigCalendarCtrl::paintGrid(QPainter& p) const
{
    const int flags = Qt::AlignTop | Qt::TextSingleLine;
    // Layers from bottom to top: white background, header band, weekday names, each shown cell's
    // fills, month label, day number and more mark, and finally the grid lines over all of it.
    p.fillRect(QRect(QPoint(0, 0), clientSize()), Qt::white);
    for (const Fill& row : m_model.headerBand())
        p.fillRect(toQRect(row.rect), toQColor(row.colour));
    p.setFont(m_font);
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(Qt::black);
    const QStringList names = weekdayHeader();
    for (int c = 0; c < names.size(); ++c)
        p.drawText(toQRect(m_model.weekdayRect(c)), flags | Qt::AlignHCenter, names[c]);
    for (const GridCell cell : m_model.shownCells()) {
        const CellPaint cp = m_model.cellPaint(cell);
        for (const Fill& f : cp.fills)
            p.fillRect(toQRect(f.rect), toQColor(f.colour));
        if (cp.monthLabel) {
            p.setPen(toQColor(cp.monthColour));
            p.drawText(toQRect(cp.monthRect), flags | Qt::AlignRight, monthLabelText(cell));
        }
        p.setPen(toQColor(cp.dayColour));
        const QString number = QString::fromStdString(cp.dayNumber);
        p.drawText(toQRect(cp.dayRect), flags | Qt::AlignRight, number);
        // Bold is imitated by drawing the number a second time, one pixel to the right.
        if (cp.dayBold)
            p.drawText(toQRect(cp.dayRect).translated(1, 0), flags | Qt::AlignRight, number);
        for (const Segment& s : cp.moreMark)
            drawSegment(p, s, toQColor(cp.moreColour));
    }
    for (const Segment& s : m_model.gridLines())
        drawSegment(p, s, toQColor(MonthGridModel::kGridLineColour));
}

void CBigCalendarCtrl::paintInto(QPainter& p) const
{
    paintGrid(p);
    for (const GridCell cell : m_model.shownCells()) {
        const CBigCalendarTask* list = dayList(cell);
        const QRect r = toQRect(m_model.listRect(cell));
        const DayLineList& lines = m_model.lines(cell);
        const int selected = m_model.listSelection(cell);
        p.save();
        p.setClipRect(r);
        int y = r.top();
        for (int k = list->firstShownLine(); k < static_cast<int>(lines.size()); ++k) {
            if (y + kDayLineHeight > r.bottom() + 1)
                break;
            CBigCalendarTask::paintLine(p, list->font(), lines[static_cast<size_t>(k)],
                                        QRect(r.left(), y, r.width(), kDayLineHeight), k == selected);
            y += kDayLineHeight;
        }
        p.restore();
    }
}

void CBigCalendarCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Only the grid is drawn here; the day lists are child widgets that paint themselves over it
    // through their delegate.
    paintGrid(p);
}

void CBigCalendarCtrl::resizeEvent(QResizeEvent*)
{
    // The scroll bar takes its hinted width at the right edge, and the model's client area is what
    // remains.
    const int bar = m_scroll->sizeHint().width();
    m_scroll->setGeometry(width() - bar, 0, bar, height());
    m_model.setClientSize(width() - bar, height());
    // A plain repaint only moves the lists.
    placeLists();
    update();
}

// --- Mouse, wheel, keys, scroll bar ---------------------------------------------------

void CBigCalendarCtrl::mousePressEvent(QMouseEvent* event)
{
    // Only the left button acts on press; the right button acts on release, where the context
    // menu's global position is taken.
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    act(m_model.leftPress(at.x(), at.y()));
}

void CBigCalendarCtrl::mouseMoveEvent(QMouseEvent* event)
{
    // Moves without a held left or right button are dropped, so the model sees only drags.
    if (!(event->buttons() & (Qt::LeftButton | Qt::RightButton)))
        return;
    const QPoint at = event->position().toPoint();
    act(m_model.mouseMove(at.x(), at.y()));
}

void CBigCalendarCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        act(m_model.leftRelease(at.x(), at.y()));
    else if (event->button() == Qt::RightButton)
        act(m_model.rightRelease(at.x(), at.y()), event->globalPosition().toPoint());
}

void CBigCalendarCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // Nothing is emitted when the model gives no summary for the point.
    if (const auto summary = m_model.doubleClick(at.x(), at.y()))
        emit summaryRequested(QString::fromStdString(*summary));
}

void CBigCalendarCtrl::wheelEvent(QWheelEvent* event)
{
    wheelTurned(event);
}

void CBigCalendarCtrl::wheelTurned(QWheelEvent* event)
{
    // Accepted even when nothing happens below, so the wheel never reaches the parent. The day
    // lists forward their wheel here too, so turning the wheel over a list scrolls the grid.
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    // One week per notch whatever its size; fine-grained wheels add up to one.
    if ((m_wheelRest > 0) != (delta > 0))
        m_wheelRest = 0;
    m_wheelRest += delta;
    if (std::abs(m_wheelRest) < kWheelNotch && std::abs(delta) < kWheelNotch)
        return;
    m_wheelRest = 0;
    // A negative delta, a turn towards the user, passes true.
    act(m_model.wheel(delta < 0));
}

void CBigCalendarCtrl::keyPressEvent(QKeyEvent* event)
{
    // Unmapped keys are ignored so the parent widgets, and their shortcuts, get them.
    const auto key = gridKeyOf(event);
    if (!key) {
        event->ignore();
        return;
    }
    const GridFeedback f = m_model.key(*key);
    act(f);
    // Only consumed keys stop here; Enter, Delete and the page keys go on.
    if (f.consumed)
        event->accept();
    else
        event->ignore();
}

void CBigCalendarCtrl::onScrollAction(int action)
{
    // Actions not listed below, such as a plain jump, reach the model as Other.
    ScrollBarAction a = ScrollBarAction::Other;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        a = ScrollBarAction::LineUp;
        break;
    case QAbstractSlider::SliderPageStepSub:
        a = ScrollBarAction::PageUp;
        break;
    case QAbstractSlider::SliderToMinimum:
        a = ScrollBarAction::Top;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        a = ScrollBarAction::LineDown;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        a = ScrollBarAction::PageDown;
        break;
    case QAbstractSlider::SliderToMaximum:
        a = ScrollBarAction::Bottom;
        break;
    case QAbstractSlider::SliderMove:
        a = ScrollBarAction::ThumbTrack;
        break;
    default:
        break;
    }
    // During actionTriggered the slider position already holds where the action would move the
    // bar, and that is what the model is given.
    act(m_model.scrollBar(a, m_scroll->sliderPosition()));
    // The bar shows the model's week counter, not its own step.
    m_scroll->setSliderPosition(m_model.scrollBarValue());
}

// --- Day lists ---------------------------------------------------------------------------

void CBigCalendarCtrl::listPressed(CBigCalendarTask* list, int line)
{
    // The lists take no focus, so the grid takes it itself to keep receiving keys.
    setFocus(Qt::MouseFocusReason);
    act(m_model.listPress(list->cell(), line));
}

void CBigCalendarCtrl::listRightPressed(CBigCalendarTask* list, int line, const QPoint& globalPos)
{
    // The line right-clicked becomes the selection first, so that "删除" and
    // "查看" act on the line the person pointed at.
    setFocus(Qt::MouseFocusReason);
    // line is -1 when the press falls below the last line; the model decides what that selects.
    act(m_model.listPress(list->cell(), line));
    emit listMenuRequested(globalPos);
}

void CBigCalendarCtrl::listDoubleClicked(CBigCalendarTask* list, int line)
{
    // The feedback goes through act like any other, so a request to open an entry comes back as
    // editRequested.
    act(m_model.listDoubleClick(list->cell(), line));
}

} // namespace morvia
