#include "core/store/Cabinet.h"

#include "core/store/BlobTextReader.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/Transaction.h"
#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/text/TimeText.h"

#include <sqlite3.h>

#include <filesystem>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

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
    // Not tables: folder listings and the tree read children by parent, and
    // without it every folder page scans the whole tree; a document page
    // lists its attachments, and without the second index (which holds every
    // column listed) it reads the whole TAttachment table, stored files and all.
    "CREATE INDEX IF NOT EXISTS TTreeParent ON TTree (ParentId, Type, Turn);"
    "CREATE INDEX IF NOT EXISTS TAttachmentNode ON TAttachment (NodeId, AffixId, File, Size, Time, MD5);";

constexpr const char* kTreeIndexSql = "CREATE INDEX IF NOT EXISTS TTreeParent ON TTree (ParentId, Type, Turn);";
constexpr const char* kAttachmentIndexSql =
    "CREATE INDEX IF NOT EXISTS TAttachmentNode ON TAttachment (NodeId, AffixId, File, Size, Time, MD5);";

constexpr const char* kFatalNotice = "处理请求是发生了致命错误，请求可能没有被成功处理！";

std::string fatalDetail(const CppSQLite3Exception& e)
{
    return std::string("致命错误,代码为:") + e.message() + "。";
}

constexpr const char* kReadOnlyNotice = "资料柜文件是只读的，已经以只读方式打开，所做的修改不会被保存！";

// A file or folder that this process may not write, or that its owner has
// write-protected: the mode bits count even for root, who could write anyway.
bool writeProtected(const fs::path& p)
{
    struct stat st = {};
    if (::stat(p.c_str(), &st) != 0)
        return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    return ::access(p.c_str(), W_OK) != 0;
}

} // namespace

void createCabinetSchema(CppSQLite3DB& db)
{
    db.runStatement(kTemplateSql);
    db.runStatement(Cabinet::kCalendarTableSql);
    db.runStatement(Cabinet::kRssTableSql);
    db.runStatement("INSERT INTO sqlite_sequence (name, seq) VALUES ('TTree', NULL);");
}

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
            createCabinetSchema(db);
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

Cabinet::~Cabinet()
{
    {
        std::lock_guard guard(m_flushLock);
        m_flusherStop = true;
    }
    m_flushWake.notify_all();
    if (m_flusher.joinable())
        m_flusher.join();
    close();
}

void Cabinet::forgetFile()
{
    // Under m_lock. What belonged to the file open until now.
    if (m_db.isOpen())
        flushReadCounts();
    m_readCounts.clear();
    suspendBlobReaders();
    ++m_epoch;
    m_schema = CabinetSchema();
    m_schemaVersion = -1;
    m_contentAt.clear();
    m_contentMisses.clear();
}

void Cabinet::close()
{
    std::lock_guard guard(m_lock);
    forgetFile();
    m_db.close();
    m_fileLock.release();
}

bool Cabinet::open(const std::string& path, const NoticeSink& notice)
{
    return openFile(path, notice, false);
}

bool Cabinet::openReadOnly(const std::string& path, const NoticeSink& notice)
{
    return openFile(path, notice, true);
}

std::string Cabinet::inUseNotice(const std::string& path, const char* text)
{
    std::string notice(text);
    const size_t at = notice.find("%1");
    if (at != std::string::npos)
        notice.replace(at, 2, fs::path(path).filename().string());
    return notice;
}

bool Cabinet::openFile(const std::string& path, const NoticeSink& notice, bool readOnly)
{
    std::lock_guard guard(m_lock);
    m_refusedInUse = false;
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(path), ec)) {
        notice("您要打开的资料柜不存在！");
        return false;
    }
    // Writing needs the file and, for the journal, its folder.
    const fs::path file = fs::absolute(fs::path(path), ec);
    const bool writable = !readOnly && !writeProtected(file) && !writeProtected(file.parent_path());
    // Taken before the cabinet open until now is let go, so that a refusal
    // leaves it open.
    CabinetFileLock fileLock;
    if (writable) {
        if (m_fileLock.isOn(path)) {
            fileLock = std::move(m_fileLock); // this cabinet's own file again
        } else if (fileLock.take(path) == CabinetFileLock::Outcome::InUse) {
            m_refusedInUse = true;
            notice(inUseNotice(path));
            return false;
        }
        // Failed: a file system without such locks; the file opens unguarded.
    }
    forgetFile();
    m_openFlag = true;
    m_readOnly = !writable;
    // The file open until now is closed before its lock goes.
    m_db.close();
    m_fileLock = std::move(fileLock);
    auto connect = [&] {
        if (m_readOnly)
            m_db.connectReadOnly(path);
        else
            m_db.connect(path);
        // The one-shot routine reads the schema and fails on a file that is not
        // a database with the engine's own text; a prepared statement would not
        // carry it.
        m_db.runStatement("select count(*) from sqlite_master;");
    };
    try {
        try {
            connect();
        } catch (const CppSQLite3Exception&) {
            // A connection that may write rolls a hot journal back by itself;
            // one that only reads fails until that is done.
            if (!m_readOnly)
                throw;
            m_db.close();
            if (!recoverCabinetJournal(path))
                throw;
            connect();
        }
        bool accepted = m_db.hasTable("TContent") || m_db.hasTable("TTree") || m_db.hasTable("TImages")
                        || m_db.hasTable("TAttachment");
        if (!accepted) {
            notice("您的资料柜可能已经被移动到其他地方或者格式错误!");
            return false;
        }
        readSchema();
    } catch (const CppSQLite3Exception& e) {
        if (!m_db.isOpen())
            m_fileLock.release();
        notice(kFatalNotice + fatalDetail(e));
        return false;
    }
    // The engine itself falls back to reading when it may not write.
    if (sqlite3_db_readonly(m_db.handle(), "main") == 1) {
        m_readOnly = true;
        m_fileLock.release();
    }
    // Asked for (a check of the file) it is no news.
    if (m_readOnly && !readOnly)
        notice(kReadOnlyNotice);
    m_path = path;
    m_folder = fs::absolute(fs::path(path), ec).parent_path().string();
    return true;
}

bool recoverCabinetJournal(const std::string& path)
{
    std::error_code ec;
    const fs::path file = fs::absolute(fs::path(path), ec);
    if (ec || !fs::is_regular_file(file, ec) || writeProtected(file) || writeProtected(file.parent_path()))
        return false;
    CabinetFileLock lock;
    if (lock.take(path) == CabinetFileLock::Outcome::InUse)
        return false;
    CppSQLite3DB db;
    try {
        db.connect(path);
        // The first read of a connection that may write rolls a hot journal back.
        db.runStatement("select count(*) from sqlite_master;");
    } catch (const CppSQLite3Exception&) {
        // Not a database, or damaged: the caller's own open says so.
    }
    db.close();
    return true;
}

void Cabinet::readSchema()
{
    CabinetSchema schema;
    CppSQLite3Query q = m_db.runQuery("select name, sql from sqlite_master where type='table' and name in "
                                      "('TContent', 'TTree', 'TImages', 'TAttachment')",
                                      {});
    while (!q.atEnd()) {
        const std::string name = q.textOr(0, "");
        if (name == "TContent") {
            const std::string sql = q.textOr(1, "");
            schema.content = true;
            schema.fullText = upperAscii(sql).find("VIRTUAL") != std::string::npos;
            schema.passwordColumn = sql.find("Password") != std::string::npos;
        }
        schema.tree = schema.tree || name == "TTree";
        schema.images = schema.images || name == "TImages";
        schema.attachments = schema.attachments || name == "TAttachment";
        q.advance();
    }
    q.release();
    m_schema = schema;
    m_schemaVersion = m_db.runScalar("PRAGMA schema_version", {});
}

CabinetSchema Cabinet::schema()
{
    std::lock_guard guard(m_lock);
    if (!m_db.isOpen())
        return CabinetSchema();
    if (m_db.runScalar("PRAGMA schema_version", {}) != m_schemaVersion)
        readSchema();
    return m_schema;
}

CabinetVersion Cabinet::version()
{
    std::lock_guard guard(m_lock);
    CabinetVersion v;
    v.epoch = m_epoch;
    if (!m_db.isOpen())
        return v;
    // Both read the file's header, which starts a read when none is open.
    v.schemaVersion = m_db.runScalar("PRAGMA schema_version", {});
    v.dataVersion = m_db.runScalar("PRAGMA data_version", {});
    v.changes = m_db.totalChanges();
    return v;
}

std::string Cabinet::contentSchema()
{
    CppSQLite3Query q = m_db.runQuery("select sql from sqlite_master where name='TContent'");
    return q.textOr(0, "");
}

bool Cabinet::isFullText()
{
    return schema().fullText;
}

void Cabinet::ensurePasswordColumn()
{
    std::lock_guard guard(m_lock);
    if (schema().passwordColumn)
        return;
    if (!m_readOnly && contentSchema().find("Password") == std::string::npos)
        m_db.runStatement("ALTER TABLE TContent ADD Password  VARCHAR(64);");
    readSchema();
}

std::string Cabinet::passwordColumn(const std::string& table)
{
    std::lock_guard guard(m_lock);
    ensurePasswordColumn();
    if (!schema().passwordColumn)
        return "''";
    return table.empty() ? "Password" : table + ".Password";
}

void Cabinet::ensureCalendarTable()
{
    std::lock_guard guard(m_lock);
    if (!m_readOnly && !m_db.hasTable("Calendar"))
        m_db.runStatement(kCalendarTableSql);
}

void Cabinet::ensureRssTable()
{
    std::lock_guard guard(m_lock);
    if (!m_readOnly && !m_db.hasTable("RSS"))
        m_db.runStatement(kRssTableSql);
}

int Cabinet::nextId(const char* sql)
{
    CppSQLite3Query q = m_db.runQuery(sql);
    return q.intOr(0, 0) + 1;
}

int Cabinet::nextNodeId()
{
    return nextId("select NodeId from TTree order by NodeId desc limit 1;");
}
int Cabinet::nextImageId()
{
    return nextId("select ImageId from TImages order by ImageId desc limit 1;");
}
int Cabinet::nextAffixId()
{
    return nextId("select AffixId from TAttachment order by AffixId desc limit 1;");
}

int Cabinet::firstFolderTurn(int parentId)
{
    CppSQLite3Query q =
        m_db.runQuery("select Turn from TTree where ParentId=" + std::to_string(parentId) + " order by Turn limit 1;");
    return q.intOr(0, 0) - 1;
}

int Cabinet::lastDocumentTurn(int parentId)
{
    CppSQLite3Query q = m_db.runQuery("select Turn from TTree where ParentId=" + std::to_string(parentId)
                                      + " order by Turn desc limit 1;");
    return q.intOr(0, 0) + 1;
}

void Cabinet::insertContentRow(int nodeId, const ContentTexts& texts)
{
    std::string columns = "NodeId, Content, Note, Link";
    std::string values = "?1, ?2, ?3, ?4";
    std::vector<SqlValue> params{SqlValue(nodeId), SqlValue::raw(texts.content), SqlValue::raw(texts.note),
                                 SqlValue::raw(texts.link)};
    if (texts.password) {
        columns += ", Password";
        values += ", ?5";
        params.push_back(SqlValue::raw(*texts.password));
    }
    // Keeping rowid equal to NodeId makes contentRow() a key lookup. A cabinet
    // written elsewhere may already use that rowid for another node. (Two
    // plain statements: an INSERT ... SELECT into the full-text table would
    // open a statement savepoint, which flushes its pending index each time.)
    if (m_db.runScalar("select count(*) from TContent where rowid=?", {SqlValue(nodeId)}) == 0) {
        m_db.runStatement("insert into TContent (rowid, " + columns + ") values (?1, " + values + ")", params);
    } else {
        m_db.runStatement("insert into TContent (" + columns + ") values (" + values + ")", params);
    }
}

void Cabinet::recheckContentKeys()
{
    std::lock_guard guard(m_lock);
    m_contentAt.clear();
    m_contentMisses.clear();
}

CppSQLite3Query Cabinet::contentRow(const std::string& columns, int nodeId)
{
    std::lock_guard guard(m_lock);
    const std::string select = "select " + columns + " from TContent where ";
    {
        CppSQLite3Query q = m_db.runQuery(select + "rowid=?1 and NodeId=?1", {SqlValue(nodeId)});
        if (!q.atEnd())
            return q;
    }
    // Not at its key: a row placed elsewhere (a cabinet written by another
    // program), or none at all.
    if (auto at = m_contentAt.find(nodeId); at != m_contentAt.end()) {
        CppSQLite3Query q = m_db.runQuery(select + "rowid=?1 and NodeId=?2", {SqlValue(at->second), SqlValue(nodeId)});
        if (!q.atEnd())
            return q;
        m_contentAt.erase(at);
    }
    const CabinetVersion now = version();
    if (now != m_missesAt) {
        m_contentMisses.clear();
        m_missesAt = now;
    }
    const bool knownMissing = m_contentMisses.count(nodeId) != 0;
    CppSQLite3Query q;
    if (knownMissing) {
        q = m_db.runQuery(select + "rowid=?1 and NodeId=?1", {SqlValue(nodeId)}); // empty, as before
    } else if (schema().fullText) {
        // NodeId is a column of the full-text table, so its index finds the
        // row without reading every document.
        const std::string token = "NodeId:" + std::to_string(nodeId < 0 ? -static_cast<int64_t>(nodeId) : nodeId);
        q = m_db.runQuery(select + "TContent match ?2 and NodeId=?1", {SqlValue(nodeId), SqlValue::raw(token)});
    } else {
        q = m_db.runQuery(select + "NodeId=?1", {SqlValue(nodeId)});
    }
    if (q.atEnd()) {
        if (m_contentMisses.size() > 10000)
            m_contentMisses.clear();
        m_contentMisses.insert(nodeId);
    } else if (m_contentAt.size() < 100000) {
        // A plain table has no ?2 to bind.
        CppSQLite3Query at =
            schema().fullText ? m_db.runQuery(
                "select rowid from TContent where TContent match ?2 and NodeId=?1",
                {SqlValue(nodeId),
                 SqlValue::raw("NodeId:" + std::to_string(nodeId < 0 ? -static_cast<int64_t>(nodeId) : nodeId))})
                              : m_db.runQuery("select rowid from TContent where NodeId=?1", {SqlValue(nodeId)});
        if (!at.atEnd())
            m_contentAt[nodeId] = at.int64Or(0, 0);
    }
    return q;
}

// --- Read counts -------------------------------------------------------------

void Cabinet::countRead(int nodeId, std::optional<int> listedIn)
{
    // A read-only cabinet keeps its bytes: its reads are not counted.
    if (m_readOnly)
        return;
    m_readCounts.add(nodeId, listedIn, nowTimestampText());
    std::lock_guard guard(m_flushLock);
    if (!m_flusher.joinable() && !m_flusherStop)
        m_flusher = std::thread([this] { flusherLoop(); });
}

void Cabinet::setReadCountInterval(std::chrono::milliseconds interval)
{
    {
        std::lock_guard guard(m_flushLock);
        m_readCountInterval = interval;
    }
    m_flushWake.notify_all();
}

void Cabinet::flusherLoop()
{
    std::unique_lock lock(m_flushLock);
    while (!m_flusherStop) {
        m_flushWake.wait_for(lock, m_readCountInterval);
        if (m_flusherStop)
            break;
        if (m_readCounts.empty())
            continue;
        lock.unlock();
        flushReadCounts();
        lock.lock();
    }
}

bool Cabinet::flushReadCounts()
{
    std::lock_guard guard(m_lock);
    if (m_readCounts.empty() || !m_db.isOpen())
        return true;
    auto pending = m_readCounts.take();
    try {
        Transaction t(m_db);
        for (const auto& [id, p] : pending)
            m_db.runStatement("update TTree set Count=Count+?, MarkTime=? where NodeId=?",
                              {SqlValue(p.reads), SqlValue::raw(p.markTime), SqlValue(id)});
        t.commit();
    } catch (const CppSQLite3Exception&) {
        m_readCounts.put(std::move(pending));
        return false;
    }
    return true;
}

// --- Blob readers ------------------------------------------------------------

void Cabinet::addBlobReader(BlobTextReader* reader)
{
    std::lock_guard guard(m_lock);
    m_blobReaders.insert(reader);
}

void Cabinet::removeBlobReader(BlobTextReader* reader)
{
    std::lock_guard guard(m_lock);
    m_blobReaders.erase(reader);
}

void Cabinet::suspendBlobReaders()
{
    std::lock_guard guard(m_lock);
    for (BlobTextReader* reader : m_blobReaders)
        reader->suspend();
}

int Cabinet::updateContent(int nodeId, const std::string& storedHtml, const std::string& link)
{
    const std::vector<SqlValue> values{SqlValue(nodeId), SqlValue::raw(storedHtml), SqlValue::raw(link)};
    const int changed =
        m_db.runStatement("update TContent set Content=?2, Link=?3 where rowid=?1 and NodeId=?1", values);
    if (changed > 0)
        return changed;
    // A row away from its key: found as reads find it, then updated by rowid.
    int64_t rowid = 0;
    {
        CppSQLite3Query q = contentRow("rowid", nodeId);
        if (q.atEnd())
            return 0;
        rowid = q.int64Or(0, 0);
    }
    return m_db.runStatement("update TContent set Content=?2, Link=?3 where rowid=?4 and NodeId=?1",
                             {SqlValue(nodeId), SqlValue::raw(storedHtml), SqlValue::raw(link), SqlValue(rowid)});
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
    const int turn = node.fixedTurn                  ? node.turn
                     : node.type == NodeType::Folder ? firstFolderTurn(node.parentId)
                                                     : lastDocumentTurn(node.parentId);
    const std::string now = node.createTime.empty() ? nowTimestampText() : node.createTime;
    m_db.runStatement("insert into TTree (NodeId, Title, ParentId, Type, CreateTime, SynId, Turn, MarkTime, "
                      "FileType, Template, Author, Keyword) values (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?)",
                      {SqlValue(id), SqlValue::text(node.title), SqlValue(node.parentId),
                       SqlValue(static_cast<int>(node.type)), SqlValue::raw(now), SqlValue(turn), SqlValue::raw(now),
                       SqlValue(node.fileType), SqlValue(node.templateId), SqlValue::text(node.author),
                       SqlValue::text(node.keyword)});
    insertContentRow(id);
    t.commit();
    return id;
}

bool compactCabinet(Cabinet& cabinet, const CompactionUi& ui)
{
    std::lock_guard guard(cabinet.lock());
    CppSQLite3DB& db = cabinet.db();
    try {
        // VACUUM needs no statement in progress on the connection.
        cabinet.suspendBlobReaders();
        std::string schema = upperAscii(cabinet.contentSchema());
        if (schema.find("VIRTUAL") == std::string::npos
            && ui.askYesNo("发现您的资料柜的版本比较旧，不支持全文检索，是否升级？\n"
                           "（请先备份，如没有备份，点击“否”，备份后再进行此次操作！）")) {
            // All or nothing: a failure must not leave the bodies' copy
            // beside them, nor the old table dropped before the new one is named.
            Transaction upgrade(db);
            cabinet.ensurePasswordColumn();
            db.runStatement("DROP TABLE IF EXISTS Temp");
            db.runStatement("CREATE VIRTUAL TABLE Temp USING FTS3([NodeId] INTEGER  PRIMARY KEY NOT NULL,"
                            "[Content] TEXT  NOT NULL,[Title] VARCHAR(512)  NULL,[Keyword] VARCHAR(256)  NULL,"
                            "[Note] VARCHAR(512)  NULL,[Link] VARCHAR(256)  NULL,[Password] VARCHAR(64)  NULL);");
            const int total = ui.progress ? db.runScalar("select count(*) from TContent, TTree WHERE "
                                                         "TContent.NodeId=TTree.NodeId;")
                                          : 0;
            int done = 0;
            CppSQLite3Query q =
                db.runQuery("select * from TContent, TTree WHERE TContent.NodeId=TTree.NodeId order by NodeId;");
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
                if (ui.progress)
                    ui.progress(++done, total);
                q.advance();
            }
            q.release();
            db.runStatement("DROP TABLE IF EXISTS TContent");
            db.runStatement("ALTER TABLE Temp RENAME TO TContent");
            db.runStatement("UPDATE TContent SET Title=(select Title from TTree where TTree.NodeId=TContent.NodeId "
                            "limit 1),Keyword=(select Keyword from TTree where TTree.NodeId=TContent.NodeId "
                            "limit 1) where exists(select * from TTree where TTree.NodeId=TContent.NodeId); ");
            upgrade.commit();
        }
        const CabinetSchema tables = cabinet.schema();
        if (tables.tree)
            db.runStatement(kTreeIndexSql);
        if (tables.attachments)
            db.runStatement(kAttachmentIndexSql);
        cabinet.flushReadCounts();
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
