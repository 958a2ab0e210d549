#pragma once
// The list of recently opened cabinets, oldest first. It may grow while the
// program runs; at most five entries are saved, as "History" "1" (newest) to "5".

#include "core/state/Settings.h"

#include <string>
#include <vector>

namespace morvia {

class History
{
public:
    // Reads "5" down to "1", empty values included, so "1" ends up last.
    void load(const Settings& settings);
    void add(const std::string& path) { m_entries.push_back(path); }
    // Collapses runs of equal neighbours, then writes the newest non-empty
    // entries as "1", "2", ... up to "5"; values beyond keep what they held.
    void save(Settings& settings);

    const std::vector<std::string>& entries() const { return m_entries; }
    // Up to `count` non-empty entries, newest first.
    std::vector<std::string> recent(size_t count = 5) const;

private:
    std::vector<std::string> m_entries;
};

} // namespace morvia
