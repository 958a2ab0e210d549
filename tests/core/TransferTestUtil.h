#pragma once
// Fixtures shared by the export and import tests: a recording work context,
// row dumps and the invariants every cabinet keeps after a transfer.

#include "core/store/Cabinet.h"
#include "core/transfer/TransferSource.h"
#include "core/transfer/WorkContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace morvia::test {

class RecordingContext : public WorkContext
{
public:
    bool cancelled() const override { return m_cancel || (m_cancelWhen && m_cancelWhen()); }
    void progress(int total, int index) override
    {
        std::lock_guard guard(m_mutex);
        m_progress.push_back({total, index});
    }
    void notice(const std::string& text) override
    {
        std::lock_guard guard(m_mutex);
        m_notices.push_back(text);
    }
    bool ask(const std::string&) override { return false; }

    void cancel() { m_cancel = true; }
    // Cancels once the condition holds (asked at every safe point).
    void cancelWhen(std::function<bool()> condition) { m_cancelWhen = std::move(condition); }
    std::vector<std::string> notices()
    {
        std::lock_guard guard(m_mutex);
        return m_notices;
    }
    std::vector<std::pair<int, int>> progressCalls()
    {
        std::lock_guard guard(m_mutex);
        return m_progress;
    }

private:
    std::atomic<bool> m_cancel{false};
    std::function<bool()> m_cancelWhen;
    std::mutex m_mutex;
    std::vector<std::string> m_notices;
    std::vector<std::pair<int, int>> m_progress;
};

// Every row of a query, each value as "type:bytes", so that a NULL, an
// integer and a text never compare equal by accident.
inline std::vector<std::vector<std::string>> rows(CppSQLite3DB& db, const std::string& sql,
                                                  const std::vector<SqlValue>& params = {})
{
    std::vector<std::vector<std::string>> out;
    CppSQLite3Query q = db.runQuery(sql, params);
    while (!q.atEnd()) {
        std::vector<std::string> row;
        for (int i = 0; i < q.columnCount(); ++i)
            row.push_back(std::to_string(q.columnType(i)) + ":" + q.bytes(i));
        out.push_back(std::move(row));
        q.advance();
    }
    return out;
}

inline std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whole documents only: the file checks out, every document has one body,
// every attachment an owner that exists and (unless pictures were left out on
// purpose) every digest a Link lists its picture.
inline void expectWholeDocuments(CppSQLite3DB& db, bool everyPicture = true)
{
    {
        CppSQLite3Query q = db.runQuery("PRAGMA integrity_check");
        EXPECT_EQ("ok", q.textOr(0, ""));
    }
    EXPECT_EQ(0, db.runScalar("select count(*) from TTree where Type=4 and "
                              "(select count(*) from TContent where TContent.NodeId=TTree.NodeId)<>1"));
    EXPECT_EQ(0, db.runScalar("select count(*) from TAttachment where NodeId not in (select NodeId from TTree)"));
    CppSQLite3Query q = db.runQuery("select NodeId, Link from TContent");
    while (!q.atEnd()) {
        auto digests = linkDigests(q.textOr(1, ""));
        if (digests && everyPicture) {
            for (const std::string& d : *digests) {
                EXPECT_EQ(1, db.runScalar("select count(*) from TImages where MD5=?", {SqlValue::raw(d)}))
                    << "node " << q.intOr(0, 0) << " lists " << d;
            }
        }
        q.advance();
    }
}

} // namespace morvia::test
