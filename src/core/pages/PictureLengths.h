#pragma once
// Decoded lengths of large pictures measured before, each valid only at the
// cabinet version it was measured at, so that a picture asked for again is
// not read through twice before it is sent.
//
// Threads: any (an internal mutex).

#include "core/store/Cabinet.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace morvia {

class PictureLengths
{
public:
    struct Key
    {
        int64_t rowid = 0;
        CabinetVersion version;
    };
    static constexpr size_t kKept = 32;

    std::optional<int64_t> find(const Key& key) const
    {
        std::lock_guard guard(m_lock);
        for (const auto& [k, length] : m_lengths)
            if (k.rowid == key.rowid && k.version == key.version)
                return length;
        return std::nullopt;
    }

    void remember(const Key& key, int64_t length)
    {
        std::lock_guard guard(m_lock);
        // A few are enough: the same pictures are asked for again and again.
        if (m_lengths.size() >= kKept)
            m_lengths.erase(m_lengths.begin());
        m_lengths.emplace_back(key, length);
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<Key, int64_t>> m_lengths;
};

} // namespace morvia
