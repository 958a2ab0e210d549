/*
 * Keeps recently opened cabinet paths in memory, oldest first, and maps them to and from five
 * numbered "History" settings. load places slot 5 first and slot 1 last, add appends, save writes
 * newest first, and recent reads newest first.
 */
#include "core/workspace/History.h"

namespace morvia {

void History::load(const Settings& settings)
{
    m_entries.clear();
    // Example: 1=a, 2=b and 3 to 5 empty give entries "", "", "", b, a.
    for (int i = 5; i >= 1; --i)
        m_entries.push_back(settings.value("History", std::to_string(i)));
}

void History::save(Settings& settings)
{
    // Only adjacent repeats collapse, so a, b, a stays as it is.
    std::vector<std::string> collapsed;
    for (const std::string& e : m_entries)
        if (collapsed.empty() || collapsed.back() != e)
            collapsed.push_back(e);
    m_entries = collapsed;
    int slot = 1;
    // Empty entries take no slot, and entries past the fifth written are not saved.
    for (auto it = m_entries.rbegin(); it != m_entries.rend() && slot <= 5; ++it) {
        if (it->empty())
            continue;
        settings.setValue("History", std::to_string(slot), *it);
        ++slot;
    }
}

std::vector<std::string> History::recent(size_t count) const
{
    std::vector<std::string> out;
    for (auto it = m_entries.rbegin(); it != m_entries.rend() && out.size() < count; ++it)
        if (!it->empty())
            out.push_back(*it);
    return out;
}

} // namespace morvia
