/*
 * Splits a document's picture list into digests and finds which candidate digests no document
 * lists any more, deleting their TImages rows.
 */
#include "core/store/PictureLinks.h"

#include "core/store/CppSQLite3DB.h"
#include "core/text/Encoding.h"

#include <algorithm>

namespace morvia {

// For 64 characters plus two "|" this gives two digests; 30 characters give nothing; an empty list
// gives an empty vector.
std::optional<std::vector<std::string>> linkDigests(std::string_view link)
{
    std::string plain;
    plain.reserve(link.size());
    for (char c : link)
        if (c != '|')
            plain.push_back(c);
    if (plain.size() % 32 != 0)
        return std::nullopt;
    std::vector<std::string> digests;
    digests.reserve(plain.size() / 32);
    for (size_t at = 0; at < plain.size(); at += 32)
        digests.push_back(plain.substr(at, 32));
    return digests;
}

std::vector<std::string> unlistedPictures(CppSQLite3DB& db, const std::vector<std::string>& candidates,
                                          int ignoreNodeId)
{
    // Empty and repeated candidates are dropped, so each digest is searched and deleted once.
    std::vector<std::string> open;
    for (const std::string& d : candidates)
        if (!d.empty() && std::find(open.begin(), open.end(), d) == open.end())
            open.push_back(d);
    if (open.empty())
        return open;
    CppSQLite3Query q = db.runQuery("select NodeId, Link from TContent where Link<>''");
    // Stops early once every candidate has been found in some list.
    while (!q.atEnd() && !open.empty()) {
        if (ignoreNodeId == 0 || q.intOr(0, 0) != ignoreNodeId) {
            const std::string link = q.textOr(1, "");
            open.erase(
                std::remove_if(open.begin(), open.end(), [&](const std::string& d) { return gbkContains(link, d); }),
                open.end());
        }
        q.advance();
    }
    return open;
}

int deleteUnlistedPictures(CppSQLite3DB& db, const std::vector<std::string>& candidates, int ignoreNodeId)
{
    int deleted = 0;
    // One delete per digest; the count sums the rows each removed.
    for (const std::string& d : unlistedPictures(db, candidates, ignoreNodeId))
        deleted += db.runStatement("delete from TImages where MD5=?", {SqlValue::raw(d)});
    return deleted;
}

} // namespace morvia
