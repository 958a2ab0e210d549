#include "core/store/Cabinet.h"

#include "core/store/CppSQLite3Exception.h"
#include "core/store/Transaction.h"
#include "core/text/Encoding.h"
#include "core/text/TimeText.h"

#include <sqlite3.h>

#include <filesystem>
#include <random>

namespace morvia {
namespace fs = std::filesystem;

namespace {

// The empty cabinet. TContent is a full-text table whose columns are NodeId,
// Content, Note, Link, Password in that order; Calendar and RSS are written in
// their own back-quoted style, as older versions add them.
constexpr const char* kTemplateSql =
    "PRAGMA page_size=1024;"
    "PRAGMA encoding='UTF-8';"
    "CREATE TABLE TTree (NodeId INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, Title VARCHAR(512) NOT NULL, "
    "ParentId INTEGER NOT NULL, Type INTEGER DEFAULT '0' NOT NULL, "
    "CreateTime TIMESTAMP DEFAULT '2008-02-01 13:14:57' NOT NULL, SynId INTEGER NOT NULL, "
    "Turn INTEGER DEFAULT '0' NOT NULL, MarkTime TIMESTAMP DEFAULT '2008-02-01 13:14:57' NOT NULL, "
    "Count INTEGER DEFAULT '0' NOT NULL, FileType INTEGER DEFAULT '0' NULL, "
    "Template INTEGER DEFAULT '0' NULL, Author VARCHAR(255) NULL, Keyword VARCHAR(255) NULL);"
    "CREATE VIRTUAL TABLE TContent USING FTS3([NodeId] INTEGER  PRIMARY KEY NOT NULL,"
    "[Content] TEXT  NOT NULL,[Note] VARCHAR(512)  NULL,[Link] VARCHAR(256)  NULL,"
    "[Password] VARCHAR(64)  NULL);"
    "CREATE TABLE TImages (ImageId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, NodeId INTEGER NOT NULL, "
    "Data BLOB UNIQUE NOT NULL, Date DATE DEFAULT CURRENT_TIMESTAMP NOT NULL, "
    "MD5 VARCHAR(16) UNIQUE NOT NULL, Size INTEGER DEFAULT '0' NOT NULL, FileType VARCHAR(16) NOT NULL);"
    "CREATE TABLE TAttachment (AffixId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, NodeId INTEGER NOT NULL, "
    "File VARCHAR(128) NOT NULL, Size INTEGER NOT NULL, Time TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL, "
    "Data BLOB NOT NULL, MD5 VARCHAR(16) NOT NULL);"
    // Not a table: folder listings and the tree read children by parent, and
    // without it every folder page scans the whole tree.
    "CREATE INDEX IF NOT EXISTS TTreeParent ON TTree (ParentId, Type, Turn);";

constexpr const char* kFatalNotice = "处理请求是发生了致命错误，请求可能没有被成功处理！";

std::string fatalDetail(const CppSQLite3Exception& e)
{
    return std::string("致命错误,代码为:") + e.message() + "。";
}

} // namespace

bool createCabinetFile(const std::string& path)
{
    // Built beside the target and renamed over it, so a failure leaves any
    // existing file untouched and no half-made cabinet behind.
    fs::path target(path);
    std::random_device rd;
    fs::path temp = target;
    temp += ".new-" + std::to_string(rd());
    std::error_code ec;
    {
        CppSQLite3DB db;
        try {
            db.connect(temp.string());
            db.runStatement(kTemplateSql);
            db.runStatement(Cabinet::kCalendarTableSql);
            db.runStatement(Cabinet::kRssTableSql);
            db.runStatement("INSERT INTO sqlite_sequence (name, seq) VALUES ('TTree', NULL);");
        } catch (const CppSQLite3Exception&) {
            db.close();
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

bool Cabinet::open(const std::string& path, const NoticeSink& notice)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(path), ec)) {
        notice("您要打开的资料柜不存在！");
        return false;
    }
    std::lock_guard guard(m_lock);
    m_openFlag = true;
    try {
        m_db.connect(path);
        // The one-shot routine reads the schema and fails on a file that is not
        // a database with the engine's own text; a prepared statement would not
        // carry it.
        m_db.runStatement("select count(*) from sqlite_master;");
        bool accepted = m_db.hasTable("TContent") || m_db.hasTable("TTree") || m_db.hasTable("TImages")
                        || m_db.hasTable("TAttachment");
        if (!accepted) {
            notice("您的资料柜可能已经被移动到其他地方或者格式错误!");
            return false;
        }
    } catch (const CppSQLite3Exception& e) {
        notice(kFatalNotice + fatalDetail(e));
        return false;
    }
    try {
        recheckContentKeys();
    } catch (const CppSQLite3Exception&) {
        m_contentKeyed = false;
    }
    m_path = path;
    m_folder = fs::absolute(fs::path(path), ec).parent_path().string();
    return true;
}

std::string Cabinet::contentSchema()
{
    CppSQLite3Query q = m_db.runQuery("select sql from sqlite_master where name='TContent'");
    return q.textOr(0, "");
}

bool Cabinet::isFullText()
{
    return upperAscii(contentSchema()).find("VIRTUAL") != std::string::npos;
}

void Cabinet::ensurePasswordColumn()
{
    std::lock_guard guard(m_lock);
    if (contentSchema().find("Password") == std::string::npos)
        m_db.runStatement("ALTER TABLE TContent ADD Password  VARCHAR(64);");
}

void Cabinet::ensureCalendarTable()
{
    std::lock_guard guard(m_lock);
    if (!m_db.hasTable("Calendar"))
        m_db.runStatement(kCalendarTableSql);
}

void Cabinet::ensureRssTable()
{
    std::lock_guard guard(m_lock);
    if (!m_db.hasTable("RSS"))
        m_db.runStatement(kRssTableSql);
}

int Cabinet::nextId(const char* sql)
{
    CppSQLite3Query q = m_db.runQuery(sql);
    return q.intOr(0, 0) + 1;
}

int Cabinet::nextNodeId() { return nextId("select NodeId from TTree order by NodeId desc limit 1;"); }
int Cabinet::nextImageId() { return nextId("select ImageId from TImages order by ImageId desc limit 1;"); }
int Cabinet::nextAffixId() { return nextId("select AffixId from TAttachment order by AffixId desc limit 1;"); }

int Cabinet::firstFolderTurn(int parentId)
{
    CppSQLite3Query q = m_db.runQuery("select Turn from TTree where ParentId=" + std::to_string(parentId)
                                      + " order by Turn limit 1;");
    return q.intOr(0, 0) - 1;
}

int Cabinet::lastDocumentTurn(int parentId)
{
    CppSQLite3Query q = m_db.runQuery("select Turn from TTree where ParentId=" + std::to_string(parentId)
                                      + " order by Turn desc limit 1;");
    return q.intOr(0, 0) + 1;
}

void Cabinet::insertContentRow(int nodeId)
{
    const std::string id = std::to_string(nodeId);
    // Keeping rowid equal to NodeId makes contentRow() a key lookup. A cabinet
    // written elsewhere may already use that rowid for another node.
    if (m_db.runScalar("select count(*) from TContent where rowid=" + id) == 0)
        m_db.runStatement("insert into TContent (rowid, NodeId, Content, Note, Link) values (" + id + ", "
                          + id + ", '', '', '');");
    else {
        m_db.runStatement("insert into TContent (NodeId, Content, Note, Link) values (" + id + ", '', '', '');");
        m_contentKeyed = false;
    }
}

void Cabinet::recheckContentKeys()
{
    std::lock_guard guard(m_lock);
    m_contentKeyed = m_db.hasTable("TContent")
                     && m_db.runScalar("select count(*) from TContent where rowid<>NodeId") == 0;
}

CppSQLite3Query Cabinet::contentRow(const std::string& columns, int nodeId)
{
    CppSQLite3Query q = m_db.runQuery("select " + columns + " from TContent where rowid=?1 and NodeId=?1",
                                      {SqlValue(nodeId)});
    if (!q.atEnd() || m_contentKeyed)
        return q;
    return m_db.runQuery("select " + columns + " from TContent where NodeId=?1", {SqlValue(nodeId)});
}

void Cabinet::writeContent(int nodeId, const std::string& html, const std::string& link)
{
    std::lock_guard guard(m_lock);
    m_db.runStatement("update TContent set Content=?, Link=? where NodeId=?",
                      {SqlValue::raw(toCharRefs(html)), SqlValue::raw(link), SqlValue(nodeId)});
}

int Cabinet::newNode(const NewNode& node)
{
    std::lock_guard guard(m_lock);
    Transaction t(m_db);
    const int id = nextNodeId();
    const int turn = node.fixedTurn ? node.turn
                     : node.type == NodeType::Folder ? firstFolderTurn(node.parentId)
                                                     : lastDocumentTurn(node.parentId);
    const std::string now = node.createTime.empty() ? nowTimestampText() : node.createTime;
    m_db.runStatement("insert into TTree (NodeId, Title, ParentId, Type, CreateTime, SynId, Turn, MarkTime, "
                      "FileType, Template, Author, Keyword) values (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?)",
                      {SqlValue(id), SqlValue::text(node.title), SqlValue(node.parentId),
                       SqlValue(static_cast<int>(node.type)), SqlValue::raw(now), SqlValue(turn),
                       SqlValue::raw(now), SqlValue(node.fileType), SqlValue(node.templateId),
                       SqlValue::text(node.author), SqlValue::text(node.keyword)});
    insertContentRow(id);
    t.commit();
    return id;
}

bool compactCabinet(Cabinet& cabinet, const CompactionUi& ui)
{
    std::lock_guard guard(cabinet.lock());
    CppSQLite3DB& db = cabinet.db();
    try {
        std::string schema = upperAscii(cabinet.contentSchema());
        if (schema.find("VIRTUAL") == std::string::npos
            && ui.askYesNo("发现您的资料柜的版本比较旧，不支持全文检索，是否升级？\n"
                           "（请先备份，如没有备份，点击“否”，备份后再进行此次操作！）")) {
            cabinet.ensurePasswordColumn();
            db.runStatement("DROP TABLE IF EXISTS Temp");
            db.runStatement("CREATE VIRTUAL TABLE Temp USING FTS3([NodeId] INTEGER  PRIMARY KEY NOT NULL,"
                            "[Content] TEXT  NOT NULL,[Title] VARCHAR(512)  NULL,[Keyword] VARCHAR(256)  NULL,"
                            "[Note] VARCHAR(512)  NULL,[Link] VARCHAR(256)  NULL,[Password] VARCHAR(64)  NULL);");
            CppSQLite3Query q = db.runQuery(
                "select * from TContent, TTree WHERE TContent.NodeId=TTree.NodeId order by NodeId;");
            // First column of each name: the TContent one.
            const int cNode = q.columnIndex("NodeId");
            const int cContent = q.columnIndex("Content");
            const int cNote = q.columnIndex("Note");
            const int cLink = q.columnIndex("Link");
            const int cPassword = q.columnIndex("Password");
            while (!q.atEnd()) {
                const int id = q.intOr(cNode, 0);
                db.runStatement("insert into Temp (rowid, NodeId, Content, Note, Link, Password) "
                                "values (?1, ?1, ?2, ?3, ?4, ?5)",
                                {SqlValue(id), SqlValue::raw(q.textOr(cContent, "")),
                                 SqlValue::raw(q.textOr(cNote, "")), SqlValue::raw(q.textOr(cLink, "")),
                                 SqlValue::raw(q.textOr(cPassword, ""))});
                if (ui.pump)
                    ui.pump();
                q.advance();
            }
            q.release();
            db.runStatement("DROP TABLE IF EXISTS TContent");
            db.runStatement("ALTER TABLE Temp RENAME TO TContent");
            db.runStatement("UPDATE TContent SET Title=(select Title from TTree where TTree.NodeId=TContent.NodeId "
                            "limit 1),Keyword=(select Keyword from TTree where TTree.NodeId=TContent.NodeId "
                            "limit 1) where exists(select * from TTree where TTree.NodeId=TContent.NodeId); ");
        }
        db.runStatement("CREATE INDEX IF NOT EXISTS TTreeParent ON TTree (ParentId, Type, Turn);");
        db.runStatement("VACUUM");
        cabinet.recheckContentKeys();
        ui.message("整理完毕！");
        return true;
    } catch (const CppSQLite3Exception& e) {
        ui.message(e.message());
        ui.message("整理失败！");
        return false;
    }
}

} // namespace morvia
