/*
 * Counts reads per node under one mutex and stamps each add with a fresh number from
 * m_nextVersion, on the listing folder or on the unknown-folder slot; listingVersion returns the
 * larger of a folder's stamp and that slot.
 */
#include "core/store/ReadCounts.h"

namespace morvia {

void ReadCounts::add(int nodeId, std::optional<int> listedIn, const std::string& markTime)
{
    std::lock_guard guard(m_lock);
    Pending& p = m_pending[nodeId];
    ++p.reads;
    p.markTime = markTime;
    const uint64_t version = m_nextVersion++;
    if (listedIn)
        m_folderVersion[*listedIn] = version;
    else
        m_unknownFolderVersion = version;
}

std::optional<ReadCounts::Pending> ReadCounts::pending(int nodeId) const
{
    std::lock_guard guard(m_lock);
    auto it = m_pending.find(nodeId);
    if (it == m_pending.end())
        return std::nullopt;
    // A copy, taken under the lock.
    return it->second;
}

bool ReadCounts::empty() const
{
    std::lock_guard guard(m_lock);
    return m_pending.empty();
}

std::unordered_map<int, ReadCounts::Pending> ReadCounts::take()
{
    std::lock_guard guard(m_lock);
    return std::exchange(m_pending, {});
}

void ReadCounts::put(std::unordered_map<int, Pending> unwritten)
{
    std::lock_guard guard(m_lock);
    for (auto& [id, p] : unwritten) {
        auto [it, fresh] = m_pending.try_emplace(id, std::move(p));
        // Example: 3 reads taken, 2 counted meanwhile, put back gives 5.
        if (!fresh)
            it->second.reads += p.reads; // the newer mark time stays
    }
}

void ReadCounts::clear()
{
    std::lock_guard guard(m_lock);
    m_pending.clear();
    m_folderVersion.clear();
    // The new slot value exceeds every forgotten folder stamp, so every listing version still
    // changes.
    m_unknownFolderVersion = m_nextVersion++;
}

uint64_t ReadCounts::listingVersion(int folderId) const
{
    std::lock_guard guard(m_lock);
    auto it = m_folderVersion.find(folderId);
    const uint64_t own = it == m_folderVersion.end() ? 0 : it->second;
    return own > m_unknownFolderVersion ? own : m_unknownFolderVersion;
}

} // namespace morvia
