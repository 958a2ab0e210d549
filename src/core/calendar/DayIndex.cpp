/*
 * Keeps a sorted vector of hits, one for each day an entry shows on. build fills it from every
 * entry at once. appended, replaced and removed patch it after a single change to the list,
 * keeping it sorted and keeping each hit's index equal to its entry's position. on slices one day
 * out of it by binary search.
 */
#include "core/calendar/DayIndex.h"

#include <algorithm>

namespace morvia {

namespace {

// Calls put(day, group, seconds) for each day the entry shows on.
template <typename Put>
void hitsOf(const EntryDays& d, Put&& put)
{
    auto at = [&](int32_t day, DayGroup group, int32_t seconds) {
        // An unreadable day puts no hit, so a task with no readable start shows only on its due
        // day.
        if (day != EntryDays::kNone)
            put(day, group, seconds);
    };
    switch (d.kind) {
    case EntryKind::Appointment:
    case EntryKind::Task:
        at(d.due, DayGroup::DueTasks, d.dueSeconds);
        at(d.start, DayGroup::Tasks, d.startSeconds);
        break;
    case EntryKind::Expense:
        at(d.start, DayGroup::Expenses, d.startSeconds);
        break;
    case EntryKind::Income:
        at(d.start, DayGroup::Incomes, d.startSeconds);
        break;
    case EntryKind::Diary:
        at(d.start, DayGroup::Diary, d.startSeconds);
        break;
    case EntryKind::Document:
        at(d.start, DayGroup::Created, d.startSeconds);
        at(d.due, DayGroup::Read, d.dueSeconds);
        break;
    case EntryKind::Unknown:
        break;
    }
}

} // namespace

void DayIndex::build(const std::vector<EntryDays>& days)
{
    m_hits.clear();
    // Each entry puts at most two hits.
    m_hits.reserve(days.size() * 2);
    for (size_t i = 0; i < days.size(); ++i)
        hitsOf(days[i], [&](int32_t day, DayGroup group, int32_t seconds) {
            m_hits.push_back({day, group, seconds, static_cast<uint32_t>(i)});
        });
    std::sort(m_hits.begin(), m_hits.end());
}

void DayIndex::insert(uint32_t index, const EntryDays& days)
{
    hitsOf(days, [&](int32_t day, DayGroup group, int32_t seconds) {
        const DayHit hit{day, group, seconds, index};
        // upper_bound keeps the vector sorted.
        m_hits.insert(std::upper_bound(m_hits.begin(), m_hits.end(), hit), hit);
    });
}

void DayIndex::erase(uint32_t index)
{
    std::erase_if(m_hits, [index](const DayHit& h) { return h.index == index; });
}

void DayIndex::appended(uint32_t index, const EntryDays& days)
{
    // An appended entry takes the last position, so no other hit's index moves.
    insert(index, days);
}

void DayIndex::replaced(uint32_t index, const EntryDays& days)
{
    // The position stays the same, so only this entry's hits are taken out and put back for its
    // new days and kind.
    erase(index);
    insert(index, days);
}

void DayIndex::removed(uint32_t index)
{
    erase(index);
    // The entries after it moved up by one; their order among themselves,
    // and so the order of the hits, stays.
    for (DayHit& h : m_hits)
        if (h.index > index)
            --h.index;
}

std::span<const DayHit> DayIndex::on(int32_t day) const
{
    const auto first =
        std::partition_point(m_hits.begin(), m_hits.end(), [day](const DayHit& h) { return h.day < day; });
    // Everything from first on has a day >= day, so the run equal to day is a partition too: for
    // days 5, 5, 6, asking for day 5 gives the first two hits.
    const auto last = std::partition_point(first, m_hits.end(), [day](const DayHit& h) { return h.day == day; });
    return {first, last};
}

} // namespace morvia
