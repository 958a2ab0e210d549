#pragma once
// Small conversions between the calendar's core values and Qt's: days and
// dates, colours, rectangles, and the grid font.

#include "core/calendar/CalendarTime.h"
#include "core/calendar/GridPaint.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QRect>
#include <QTime>

#include <optional>

namespace morvia {

inline QDate toQDate(CalendarDay day)
{
    return QDate(yearOf(day), monthOf(day), dayOfMonthOf(day));
}

inline std::optional<CalendarDay> fromQDate(const QDate& date)
{
    CalendarDay day;
    if (!date.isValid() || !makeDay(date.year(), date.month(), date.day(), day))
        return std::nullopt;
    return day;
}

// The time of day of a calendar time; midnight for an invalid one.
inline QTime toQTime(const CalendarTime& t)
{
    return t.valid() ? QTime(t.hour(), t.minute(), t.second()) : QTime(0, 0);
}

// A calendar time from a picked date and time of day; invalid when the date is.
inline CalendarTime fromPickers(const QDate& date, const QTime& time)
{
    const auto day = fromQDate(date);
    if (!day || !time.isValid())
        return CalendarTime();
    return CalendarTime(*day, time.hour(), time.minute(), time.second());
}

inline QColor toQColor(Rgb c)
{
    return QColor(c.r, c.g, c.b);
}

inline QRect toQRect(const Rect& r)
{
    return QRect(r.left, r.top, r.width(), r.height());
}

// "宋体" at 12 pixels; where it is missing, the CJK fonts Debian ships.
inline QFont calendarFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("Noto Serif CJK SC")});
    f.setPixelSize(12);
    return f;
}

} // namespace morvia
