#pragma once
// What the page generators and the commands share: the current folder, the
// current search string, the node title map, the unlocked nodes, the cut list
// and the notice sink. Every accessor takes the cabinet lock, so a connection
// thread and the window thread never see a half-made change.

#include "core/store/Cabinet.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace morvia {

class AppState
{
public:
    explicit AppState(Cabinet& cabinet);

    Cabinet& cabinet() { return m_cabinet; }

    // Notices may be raised from any thread; the sink must not block on the
    // window thread (the window posts them to itself).
    void setNoticeSink(NoticeSink sink);
    void notice(const std::string& text) const;

    int currentFolder() const;
    void setCurrentFolder(int nodeId);

    std::string searchString() const;
    void setSearchString(const std::string& text);

    // NodeId -> plain title; NodeId 0 is always "资料柜". A node the map does
    // not hold is looked up in the cabinet.
    std::optional<std::string> title(int nodeId) const;
    // Only what the map holds (no lookup in the cabinet).
    std::optional<std::string> mappedTitle(int nodeId) const;
    void setTitle(int nodeId, const std::string& title);
    void eraseTitle(int nodeId);
    void setTitles(std::map<int, std::string> titles);
    std::map<int, std::string> titles() const;

    bool isUnlocked(int nodeId) const;
    void unlock(int nodeId);
    void clearUnlocked();

    std::string cutList() const;
    void setCutList(const std::string& list);

    // The labels of the tree's fixed items and the folder labels, used for the
    // folder path under search results without asking the window thread.
    static constexpr const char* kProgramItemLabel = "Morvia";
    static constexpr const char* kCabinetItemLabel = "资料柜";

private:
    Cabinet& m_cabinet;
    NoticeSink m_notice;
    int m_currentFolder = 0;
    std::string m_searchString;
    std::map<int, std::string> m_titles;
    std::set<int> m_unlocked;
    std::string m_cutList;
};

} // namespace morvia
