/*
 * Holds what page generators and commands share, and each accessor here guards its field with the
 * cabinet's lock so that a thread reading it gets a whole value. Getters hand back copies taken
 * under that lock. The title map always keeps key 0 for the cabinet item, and title() falls back
 * to a one-row TTree query when the map lacks an id.
 */
#include "core/state/AppState.h"

#include "core/store/CppSQLite3Exception.h"
#include "core/tree/TreeOps.h"

namespace morvia {

AppState::AppState(Cabinet& cabinet)
    : m_cabinet(cabinet)
{
    // Key 0 holds the cabinet item's label from the start; eraseTitle and setTitles keep it there.
    m_titles[0] = kCabinetItemLabel;
}

void AppState::setNoticeSink(NoticeSink sink)
{
    std::lock_guard guard(m_cabinet.lock());
    m_notice = std::move(sink);
}

void AppState::notice(const std::string& text) const
{
    // Copied under the lock its setter takes; called outside it.
    NoticeSink sink;
    {
        std::lock_guard guard(m_cabinet.lock());
        sink = m_notice;
    }
    // With no sink set, the notice is dropped.
    if (sink)
        sink(text);
}

int AppState::currentFolder() const
{
    std::lock_guard guard(m_cabinet.lock());
    return m_currentFolder;
}

void AppState::setCurrentFolder(int nodeId)
{
    std::lock_guard guard(m_cabinet.lock());
    m_currentFolder = nodeId;
}

std::string AppState::searchString() const
{
    std::lock_guard guard(m_cabinet.lock());
    return m_searchString;
}

void AppState::setSearchString(const std::string& text)
{
    std::lock_guard guard(m_cabinet.lock());
    m_searchString = text;
}

std::optional<std::string> AppState::title(int nodeId) const
{
    std::lock_guard guard(m_cabinet.lock());
    auto it = m_titles.find(nodeId);
    if (it != m_titles.end())
        return it->second;
    // Not every node's title is loaded (the tree makes document items when
    // they are first shown): read it from the cabinet.
    if (nodeId <= 0 || !m_cabinet.isOpen())
        return std::nullopt;
    // The looked-up title is not stored in the map, so a later call for the same id queries again.
    // A query failure returns nullopt rather than throwing.
    try {
        CppSQLite3Query q = m_cabinet.db().runQuery("select Title from TTree where NodeId=?", {SqlValue(nodeId)});
        if (q.atEnd())
            return std::nullopt;
        return plainText(q.stringOr(0));
    } catch (const CppSQLite3Exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> AppState::mappedTitle(int nodeId) const
{
    std::lock_guard guard(m_cabinet.lock());
    auto it = m_titles.find(nodeId);
    if (it == m_titles.end())
        return std::nullopt;
    return it->second;
}

void AppState::setTitle(int nodeId, const std::string& title)
{
    std::lock_guard guard(m_cabinet.lock());
    m_titles[nodeId] = title;
}

void AppState::eraseTitle(int nodeId)
{
    std::lock_guard guard(m_cabinet.lock());
    // Id 0 is never erased, so the cabinet label survives.
    if (nodeId != 0)
        m_titles.erase(nodeId);
}

void AppState::setTitles(std::map<int, std::string> titles)
{
    std::lock_guard guard(m_cabinet.lock());
    m_titles = std::move(titles);
    // The map passed in replaces the whole map. Key 0 is then reset, which overrides any label the
    // caller gave it.
    m_titles[0] = kCabinetItemLabel;
}

std::map<int, std::string> AppState::titles() const
{
    std::lock_guard guard(m_cabinet.lock());
    // The copy lets callers iterate without holding the lock.
    return m_titles;
}

bool AppState::isUnlocked(int nodeId) const
{
    std::lock_guard guard(m_cabinet.lock());
    return m_unlocked.count(nodeId) != 0;
}

void AppState::unlock(int nodeId)
{
    std::lock_guard guard(m_cabinet.lock());
    // A second unlock of the same id leaves the set as it was.
    m_unlocked.insert(nodeId);
}

void AppState::clearUnlocked()
{
    std::lock_guard guard(m_cabinet.lock());
    m_unlocked.clear();
}

std::string AppState::cutList() const
{
    std::lock_guard guard(m_cabinet.lock());
    return m_cutList;
}

void AppState::setCutList(const std::string& list)
{
    std::lock_guard guard(m_cabinet.lock());
    m_cutList = list;
}

} // namespace morvia
