/*
 * Exercises the SQLite wrapper against a real database file: each fixture test gets its own folder
 * under the system temp directory, holding a table T with two rows (the second with a NULL title)
 * and an empty table. The tests pin down exact exception texts of the form NAME[code]: detail,
 * which messageOf extracts from a throwing call. Cursor tests cover reads past the last row,
 * lookup by name and index, release and move. The transaction tests walk a table of kind, ending
 * and way of leaving, both alone and inside an outer transaction.
 */
#include "core/store/CppSQLite3DB.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/CppSQLite3Formatter.h"
#include "core/store/Transaction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

using namespace morvia;
namespace fs = std::filesystem;

namespace {

// SetUp first removes any folder a crashed earlier run of the same test left behind, so old rows
// never leak into a new run; TearDown deletes the folder again.
class StoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and test name in the folder name keep parallel test processes and
        // separate tests from ever sharing a database file.
        m_dir = fs::temp_directory_path()
                / ("morvia-store-" + std::to_string(::getpid()) + "-"
                   + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_db.connect((m_dir / "t.db").string());
        // One runStatement call carries several statements, and the tests rely on all of them
        // running: T ends up with rows (1, 'one') and (2, NULL), and Empty with none.
        m_db.runStatement("create table T (NodeId INTEGER, Title TEXT);"
                          "insert into T values (1, 'one');"
                          "insert into T values (2, NULL);"
                          "create table Empty (Id INTEGER);");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
    CppSQLite3DB m_db;
};

// Returns the message of a CppSQLite3Exception thrown by f, or "<no exception>" when f returns;
// any other exception type passes through to the test.
std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CppSQLite3Exception& e) {
        return e.message();
    }
    return "<no exception>";
}

} // namespace

TEST_F(StoreTest, ScalarQueries)
{
    EXPECT_EQ(0, m_db.runScalar("select count(*) from Empty"));
    EXPECT_EQ(2, m_db.runScalar("select count(*) from T"));
    // A scalar query that yields no row is rejected, unlike count(*) on an empty table, which
    // yields one row holding 0.
    EXPECT_EQ("CPPSQLITE_ERROR[1000]: Invalid scalar query",
              messageOf([&] { m_db.runScalar("select Id from Empty"); }));
    EXPECT_TRUE(m_db.hasTable("T"));
    EXPECT_FALSE(m_db.hasTable("Nope"));
}

TEST_F(StoreTest, EmptyCursorReadsAsNull)
{
    CppSQLite3Query q = m_db.runQuery("select Id from Empty order by Id desc limit 1;");
    EXPECT_TRUE(q.atEnd());
    // On a cursor already past its last row, reads are expected to behave as for a NULL column:
    // the defaults come back and text is null.
    EXPECT_EQ(0, q.intOr(0, 0));
    EXPECT_EQ("", q.textOr(0, ""));
    EXPECT_EQ(nullptr, q.text(0));
    EXPECT_EQ(5, q.columnType(0));
    q.release();
    q.release(); // a second release does nothing
}

TEST_F(StoreTest, ColumnAccess)
{
    CppSQLite3Query q = m_db.runQuery("select NodeId, Title from T order by NodeId");
    ASSERT_FALSE(q.atEnd());
    EXPECT_EQ(1, q.columnIndex("Title"));
    EXPECT_STREQ("one", q.text("Title"));
    // Name lookup is case-sensitive, so "nodeid" does not find NodeId, and a null name gets the
    // same error instead of being dereferenced.
    EXPECT_EQ("CPPSQLITE_ERROR[1000]: Invalid field name requested", messageOf([&] { q.columnIndex("nodeid"); }));
    EXPECT_EQ("CPPSQLITE_ERROR[1000]: Invalid field name requested", messageOf([&] { q.columnIndex(nullptr); }));
    // With two columns, 2 is one past the end; it and -1 are both rejected with the index message.
    EXPECT_EQ("CPPSQLITE_ERROR[1000]: Invalid field index requested", messageOf([&] { q.text(2); }));
    EXPECT_EQ("CPPSQLITE_ERROR[1000]: Invalid field index requested", messageOf([&] { q.text(-1); }));
    // The second row is (2, NULL), so text(1) is null there and textOr returns its fallback.
    q.advance();
    EXPECT_EQ(2, q.intOr("NodeId", 0));
    EXPECT_EQ(nullptr, q.text(1));
    EXPECT_EQ("fallback", q.textOr(1, "fallback"));
    q.advance();
    EXPECT_TRUE(q.atEnd());
    q.release();
    // After release the cursor has no statement, so any further step throws instead of touching
    // freed state.
    EXPECT_EQ("CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer", messageOf([&] { q.advance(); }));
}

TEST_F(StoreTest, SyntaxErrorsCarryDetailOnlyFromExec)
{
    // Errors raised while preparing a query carry only the code and an empty detail; the
    // runStatement path adds SQLite's own text, checked below only by prefix and a substring.
    EXPECT_EQ("SQLITE_ERROR[1]: ", messageOf([&] { m_db.runQuery("selec 1"); }));
    std::string viaExec = messageOf([&] { m_db.runStatement("selec 1"); });
    // rfind(prefix, 0) == 0 is a starts-with test: the message must begin with the code prefix.
    EXPECT_EQ(0u, viaExec.rfind("SQLITE_ERROR[1]: ", 0));
    EXPECT_NE(std::string::npos, viaExec.find("syntax error"));
}

TEST_F(StoreTest, ConstraintViolationMessage)
{
    m_db.runStatement("create table U (K TEXT UNIQUE)");
    m_db.runStatement("insert into U values ('a')");
    std::string msg = messageOf([&] { m_db.runStatement("insert into U values ('a')"); });
    // The second insert of 'a' breaks the UNIQUE constraint, which must surface as code 19 at the
    // start of the message.
    EXPECT_EQ(0u, msg.rfind("SQLITE_CONSTRAINT[19]: ", 0)) << msg;
}

TEST_F(StoreTest, MovedCursorOutlivesItsSource)
{
    CppSQLite3Query target;
    {
        // Moving leaves the source without a statement, so using it throws, while the target keeps
        // both the statement and its position on the first row.
        CppSQLite3Query source = m_db.runQuery("select NodeId from T order by NodeId");
        target = std::move(source);
        EXPECT_EQ("CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer", messageOf([&] { source.columnCount(); }));
    }
    EXPECT_EQ(1, target.intOr(0, 0));
    target.advance();
    EXPECT_EQ(2, target.intOr(0, 0));
    // Assigning over a live cursor finalizes its statement first.
    target = m_db.runQuery("select 7");
    EXPECT_EQ(7, target.intOr(0, 0));
}

TEST(StoreClosed, EveryOperationNeedsAnOpenDatabase)
{
    // A default-constructed database has no connection, and each of the four entry points is
    // expected to check this before doing anything.
    CppSQLite3DB db;
    const std::string expected = "CPPSQLITE_ERROR[1000]: Database not open";
    EXPECT_EQ(expected, messageOf([&] { db.runStatement("select 1"); }));
    EXPECT_EQ(expected, messageOf([&] { db.runQuery("select 1"); }));
    EXPECT_EQ(expected, messageOf([&] { db.runScalar("select 1"); }));
    EXPECT_EQ(expected, messageOf([&] { db.hasTable("T"); }));
}

TEST_F(StoreTest, ReconnectClosesThePreviousFile)
{
    // Connecting again switches to the new file, which has no table T; the test also expects a
    // busy timeout of 60000 ms on the new connection.
    m_db.connect((m_dir / "second.db").string());
    EXPECT_FALSE(m_db.hasTable("T"));
    EXPECT_EQ(60000, m_db.busyTimeoutMs());
}

TEST_F(StoreTest, BoundTextIsStoredInCabinetEncoding)
{
    // Bound text is stored converted: textOr returns the raw stored bytes, with the apostrophe and
    // percent sign passed through unchanged, while stringOr converts them back to UTF-8.
    m_db.runStatement("insert into T values (?, ?)", {SqlValue(3), SqlValue::text("中'%文")});
    CppSQLite3Query q = m_db.runQuery("select Title from T where NodeId=3");
    EXPECT_EQ("\xD6\xD0'%\xCE\xC4", q.textOr(0, ""));
    EXPECT_EQ("中'%文", q.stringOr(0));
    // The bound LIKE pattern is converted the same way, so "%文%" matches the stored row and the
    // count is 1.
    EXPECT_EQ(1, m_db.runScalar("select count(*) from T where Title like ?", {SqlValue::text("%文%")}));
}

TEST(CodeName, Table)
{
    struct
    {
        int code;
        const char* name;
    } cases[] = {{0, "SQLITE_OK"},          {19, "SQLITE_CONSTRAINT"}, {25, "SQLITE_RANGE"},
                 {26, "UNKNOWN_ERROR"},     {100, "SQLITE_ROW"},       {101, "SQLITE_DONE"},
                 {1000, "CPPSQLITE_ERROR"}, {-1, "UNKNOWN_ERROR"},     {1001, "UNKNOWN_ERROR"}};
    for (auto& c : cases)
        EXPECT_STREQ(c.name, CppSQLite3Exception::codeName(c.code)) << c.code;
    // A null message leaves the detail after "NAME[code]: " empty, and a copy keeps the same text.
    CppSQLite3Exception e(5, nullptr);
    CppSQLite3Exception copy(e);
    EXPECT_STREQ("SQLITE_BUSY[5]: ", copy.message());
}

TEST(Formatter, QuotesApostrophes)
{
    CppSQLite3Formatter f;
    // %q doubles apostrophes inside quotes the format supplies; %Q adds the quotes itself and
    // turns a null argument into a bare NULL.
    EXPECT_STREQ("x='it''s' y=NULL z='a''b'", f.print("x='%q' y=%Q z=%Q", "it's", nullptr, "a'b"));
    f.reset();
    // After reset the text is an empty string, not a null pointer.
    EXPECT_STREQ("", f.text());
}

TEST_F(StoreTest, TransactionEndsAsItsModeSays)
{
    using Kind = Transaction::Kind;
    using Ending = Transaction::Ending;
    // The three ways the inner guard's scope can end: an explicit commit, falling off the end, or
    // an exception.
    enum class Leave { Commit, Normally, ByException };
    const struct
    {
        Kind kind;
        Ending ending;
        Leave leave;
        // kept says whether the inner row survives: RollbackUnlessCommitted keeps it only after
        // commit(), while CommitUnlessUnwinding drops it only when an exception unwinds.
        bool kept;
    } cases[] = {
        {Kind::Write, Ending::RollbackUnlessCommitted, Leave::Commit, true},
        {Kind::Write, Ending::RollbackUnlessCommitted, Leave::Normally, false},
        {Kind::Write, Ending::RollbackUnlessCommitted, Leave::ByException, false},
        {Kind::Read, Ending::CommitUnlessUnwinding, Leave::Commit, true},
        {Kind::Read, Ending::CommitUnlessUnwinding, Leave::Normally, true},
        {Kind::Read, Ending::CommitUnlessUnwinding, Leave::ByException, false},
        {Kind::Write, Ending::CommitUnlessUnwinding, Leave::Normally, true},
        {Kind::Read, Ending::RollbackUnlessCommitted, Leave::Normally, false},
    };
    // Each run gets a fresh id, with the outer marker row under -id, so no run can count rows left
    // by another.
    int id = 100;
    for (const auto& c : cases) {
        // Alone, and inside a transaction already open (a savepoint then).
        for (const bool nested : {false, true}) {
            ++id;
            SCOPED_TRACE(testing::Message() << "row " << id << (nested ? " nested" : ""));
            std::optional<Transaction> outer;
            if (nested) {
                outer.emplace(m_db);
                // This outer marker row must survive however the inner guard ends; the check after
                // the outer commit confirms it.
                m_db.runStatement("insert into T values (?, 'outer')", {SqlValue(-id)});
            }
            try {
                Transaction t(m_db, c.kind, c.ending);
                m_db.runStatement("insert into T values (?, 'x')", {SqlValue(id)});
                if (c.leave == Leave::Commit)
                    t.commit();
                if (c.leave == Leave::ByException)
                    throw std::runtime_error("left");
            } catch (const std::runtime_error&) {
            }
            // Once the inner guard is gone, the connection is still in a transaction only when an
            // outer one exists: ending the savepoint must not close the outer transaction.
            EXPECT_EQ(nested, m_db.inTransaction());
            if (outer)
                outer->commit();
            EXPECT_FALSE(m_db.inTransaction());
            const std::string count = "select count(*) from T where NodeId=?";
            // For example, the Read row left normally keeps its row (count 1), and the same row
            // left by exception drops it (count 0).
            EXPECT_EQ(c.kept ? 1 : 0, m_db.runScalar(count, {SqlValue(id)}));
            EXPECT_EQ(nested ? 1 : 0, m_db.runScalar(count, {SqlValue(-id)}));
        }
    }
}

TEST_F(StoreTest, TransactionWhoseCommitFailsRollsBack)
{
    // A deferred foreign key is checked at commit: the commit fails and leaves
    // the transaction open, which the guard must not.
    m_db.runStatement("PRAGMA foreign_keys=ON;"
                      "create table P (Id INTEGER PRIMARY KEY);"
                      "create table C (PId INTEGER REFERENCES P(Id)"
                      "  DEFERRABLE INITIALLY DEFERRED);");
    {
        // The guard's own commit at scope end fails on the deferred key; the block has no catch,
        // so the destructor must not throw, and it must leave no open transaction and no row.
        Transaction t(m_db, Transaction::Kind::Read, Transaction::Ending::CommitUnlessUnwinding);
        m_db.runStatement("insert into C values (7)");
    }
    EXPECT_FALSE(m_db.inTransaction());
    EXPECT_EQ(0, m_db.runScalar("select count(*) from C"));
    {
        Transaction t(m_db);
        m_db.runStatement("insert into C values (7)");
        // An explicit commit throws the constraint error to the caller, and the guard's destructor
        // must then roll back the still-open transaction.
        EXPECT_EQ(0u, messageOf([&] { t.commit(); }).rfind("SQLITE_CONSTRAINT", 0));
    }
    EXPECT_FALSE(m_db.inTransaction());
    EXPECT_EQ(0, m_db.runScalar("select count(*) from C"));
}

TEST_F(StoreTest, TransactionOutlivingItsConnectionIsQuiet)
{
    {
        Transaction t(m_db);
        m_db.runStatement("insert into T values (9, 'gone')");
        // The connection is closed under a live guard; the guard's destructor must end quietly,
        // and the reconnect shows that row 9 was never committed.
        m_db.close();
    }
    m_db.connect((m_dir / "t.db").string());
    EXPECT_EQ(0, m_db.runScalar("select count(*) from T where NodeId=9"));
}
