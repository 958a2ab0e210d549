// Deterministic synthetic cabinets for the benchmarks.

#include "SyntheticCabinet.h"

#include "core/store/Cabinet.h"
#include "core/store/CabinetBlobs.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/text/Encoding.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace morvia;

namespace {

// Words for generated text. Each entry is picked by rng() modulo the array's element count, so
// adding or removing a word changes every cabinet generated from a given seed.
const char* kChinese[] = {"资料", "管理", "检索", "全文", "数据库", "笔记", "项目", "会议", "计划", "文档",
                          "学习", "编程", "设计", "测试", "发布",   "用户", "界面", "性能", "网络", "服务器",
                          "中国", "北京", "上海", "天气", "旅行",   "摄影", "美食", "健康", "历史", "文化",
                          "经济", "市场", "科技", "教育", "音乐",   "电影", "读书", "工作", "生活", "时间"};
const char* kEnglish[] = {"the",     "cabinet",     "search",  "document", "folder", "note",   "project",
                          "meeting", "plan",        "release", "design",   "test",   "user",   "server",
                          "network", "performance", "history", "travel",   "photo",  "recipe", "health",
                          "market",  "science",     "music",   "film",     "book",   "work",   "life",
                          "time",    "knowledge",   "index",   "query",    "data"};

// Returns the bytes of a square 24-bit BMP with side `size`. The header holds the file size, pixel
// offset 54, info header size 40, width, height, 1 plane and 24 bits per pixel. The zero fill
// leaves compression and resolution at 0.
std::string bmp(uint32_t seed, int size)
{
    // A small 24-bit BMP: a colour gradient that differs per seed.
    const int rowBytes = (size * 3 + 3) & ~3;
    // Each row is padded to a multiple of four bytes: size 25 gives 75 bytes, which rounds up to
    // 76.
    const int dataSize = rowBytes * size;
    std::string out(54 + static_cast<size_t>(dataSize), '\0');
    // Writes v little-endian into the four bytes starting at `at`.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<uint32_t>(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(size));
    put32(22, static_cast<uint32_t>(size));
    out[26] = 1;
    out[28] = 24;
    put32(34, static_cast<uint32_t>(dataSize));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Example with seed 3, size 32, x 16 and y 0: the three bytes are 16*255/32+3 = 130,
            // 0+21 = 21, and 39+16 = 55. The & 0xFF keeps each sum to one byte.
            size_t at = 54 + static_cast<size_t>(y * rowBytes + x * 3);
            out[at] = static_cast<char>((x * 255 / size + seed) & 0xFF);
            out[at + 1] = static_cast<char>((y * 255 / size + seed * 7) & 0xFF);
            out[at + 2] = static_cast<char>((seed * 13 + x + y) & 0xFF);
        }
    return out;
}

// Joins `count` random words. Chinese words run together, with a full-width comma after about one
// in eight. English words are separated by single spaces. A Chinese word consumes two draws and an
// English word one, so the language choice shifts every later draw.
std::string words(std::mt19937& rng, int count, bool chinese)
{
    std::string s;
    for (int i = 0; i < count; ++i) {
        if (chinese) {
            s += kChinese[rng() % (sizeof kChinese / sizeof *kChinese)];
            if (rng() % 8 == 0)
                s += "，";
        } else {
            if (i)
                s += ' ';
            s += kEnglish[rng() % (sizeof kEnglish / sizeof *kEnglish)];
        }
    }
    return s;
}

} // namespace

// Fills the new cabinet in a single transaction. On failure it stores the reason in error and
// returns false. Every random choice comes from one mt19937 seeded with seed.
bool makeSyntheticCabinet(const std::string& path, int docs, int folders, int bigFolder, uint32_t seed,
                          std::string& error, int pictureCount)
{
    // Removing first makes the call start from a fresh file; a failed removal because no file
    // exists is ignored.
    std::remove(path.c_str());
    if (!createCabinetFile(path)) {
        error = "cannot create " + path;
        return false;
    }
    Cabinet cabinet;
    // Open errors arrive through the callback and end up in error.
    if (!cabinet.open(path, [&](const std::string& t) { error = t; }))
        return false;
    CppSQLite3DB& db = cabinet.db();
    std::mt19937 rng(seed);
    try {
        // Turning syncing off and wrapping every insert in one transaction avoid a disk sync per
        // statement.
        db.runStatement("PRAGMA synchronous=OFF");
        db.runStatement("begin transaction");
        const std::string now = "2026-12-01 09:00:00";
        auto insertNode = [&](int id, const std::string& title, int parent, int type, int turn,
                              const std::string& keyword, int count) {
            // CreateTime is derived from id alone. The month field repeats every 12 ids, the day
            // every 28, the hour every 24 and the minute every 60.
            char created[32];
            std::snprintf(created, sizeof created, "2026-%02d-%02d %02d:%02d:%02d", 1 + id % 12, 1 + id % 28, id % 24,
                          id % 60, (id * 7) % 60);
            // SynId, FileType and Template are always 0. Author cycles through 17 names by id.
            db.runStatement(
                "insert into TTree (NodeId, Title, ParentId, Type, CreateTime, SynId, Turn, MarkTime, Count, "
                "FileType, Template, Author, Keyword) values (?, ?, ?, ?, ?, 0, ?, ?, ?, 0, 0, ?, ?)",
                {SqlValue(id), SqlValue::text(title), SqlValue(parent), SqlValue(type), SqlValue::raw(created),
                 SqlValue(turn), SqlValue::raw(now), SqlValue(count), SqlValue::text("作者" + std::to_string(id % 17)),
                 SqlValue::text(keyword)});
        };
        // Folders: 1 is the big folder; the rest form two levels.
        for (int f = 1; f <= folders; ++f) {
            // Folders 1 to 10 sit at the top. Each later folder goes under a random one of them;
            // only those later folders draw from rng here.
            int parent = f <= 10 ? 0 : 1 + static_cast<int>(rng() % 10);
            if (f == 1)
                parent = 0;
            // Type 2 marks folders and type 4 documents. Turn is -f for folders and d+1 for
            // documents.
            insertNode(f, f == 1 ? "大目录" : "目录 " + std::to_string(f) + " " + words(rng, 1, true), parent, 2, -f,
                       "", 0);
            // Every node gets its TContent row right after its TTree row; documents fill that row
            // in later.
            cabinet.insertContentRow(f);
        }
        std::vector<std::string> pictures;
        // Sides run from 32 to 95 pixels: i 1 gives 32+37 = 69, and i 2 gives 32+74%64 = 42.
        // Without pictureCount, 50 pictures of side 24 to 39 are made.
        if (pictureCount > 0)
            for (int i = 0; i < pictureCount; ++i) {
                // Colours repeat every 256 seeds: the index in the first pixels
                // keeps every picture distinct.
                std::string picture = bmp(seed * 100000 + static_cast<uint32_t>(i), 32 + (i * 37) % 64);
                // Offset 54 is the first pixel byte, so i's four little-endian bytes replace the
                // start of the pixel data.
                for (int b = 0; b < 4; ++b)
                    picture[54 + static_cast<size_t>(b)] = static_cast<char>((i >> (8 * b)) & 0xFF);
                pictures.push_back(std::move(picture));
            }
        else
            for (int i = 0; i < 50; ++i)
                pictures.push_back(bmp(seed * 1000 + static_cast<uint32_t>(i), 24 + i % 16));
        for (int d = 0; d < docs; ++d) {
            const int id = folders + 1 + d;
            // The first bigFolder documents go to folder 1, and the rest to a random folder from 2
            // to folders. That draw needs folders of at least 2 once docs exceeds bigFolder.
            const int parent = d < bigFolder ? 1 : 2 + static_cast<int>(rng() % static_cast<uint32_t>(folders - 1));
            const bool chinese = rng() % 3 != 0;
            // The id suffix keeps every title distinct.
            const std::string title = (chinese ? words(rng, 3, true) : words(rng, 4, false)) + " " + std::to_string(id);
            const std::string keyword = words(rng, 2, rng() % 2 == 0);
            insertNode(id, title, parent, 4, d + 1, keyword, static_cast<int>(rng() % 200));
            cabinet.insertContentRow(id);
            std::string html = "<h2>" + title + "</h2>";
            // The bound is redrawn at each test, so the count varies but stays between 3 and 6
            // paragraphs.
            for (int p = 0; p < 3 + static_cast<int>(rng() % 4); ++p)
                html += "<p>" + words(rng, 20 + static_cast<int>(rng() % 40), chinese) + "</p>";
            std::string link;
            // With 10 pictures, documents 0, 4, …, 36 show pictures 0 to 9, and document 40 shows
            // picture 0 again.
            const bool shows = pictureCount > 0 ? d % 4 == 0 : d % 5 == 0;
            if (shows) {
                const std::string& pic = pictureCount > 0 ? pictures[static_cast<size_t>(d / 4) % pictures.size()]
                                                          : pictures[rng() % pictures.size()];
                // The digest names the image in the img path. Link lists each digest followed by
                // '|'.
                const std::string digest = storeImage(cabinet, id, pic, ".bmp");
                html += "<p><img src=\"/img/" + digest + ".bmp\"></p>";
                link = digest + "|";
            }
            // The body is stored in toCharRefs form. rowid and NodeId both equal id, because
            // insertContentRow was called with id.
            db.runStatement("update TContent set Content=?, Link=? where rowid=? and NodeId=?",
                            {SqlValue::raw(toCharRefs(html)), SqlValue::raw(link), SqlValue(id), SqlValue(id)});
            // Every 20th document gets an attachment: d 20 and 60 get .txt, while d 0, 40 and 80
            // get .pdf. The body is 500 to 3499 copies of one letter chosen by d.
            if (d % 20 == 0)
                addAttachment(cabinet, id, "附件-" + std::to_string(id) + (d % 40 ? ".txt" : ".pdf"),
                              std::string(static_cast<size_t>(500 + rng() % 3000), static_cast<char>('a' + d % 26)));
        }
        db.runStatement("commit transaction");
    } catch (const CppSQLite3Exception& e) {
        // Any statement's exception skips the commit, and its message becomes the error.
        error = e.message();
        return false;
    }
    return true;
}

// Opens an existing cabinet without creating it, ensures the Calendar table, then inserts rows in
// one transaction.
bool addSyntheticCalendar(const std::string& path, int rows, uint32_t seed, std::string& error)
{
    Cabinet cabinet;
    if (!cabinet.open(path, [&](const std::string& t) { error = t; }))
        return false;
    CppSQLite3DB& db = cabinet.db();
    std::mt19937 rng(seed);
    try {
        cabinet.ensureCalendarTable();
        db.runStatement("PRAGMA synchronous=OFF");
        db.runStatement("begin transaction");
        for (int i = 0; i < rows; ++i) {
            // Kinds 0 to 7 are tasks and 8 to 13 appointments. Kinds 14 to 16 take priority -1 and
            // kinds 17 to 19 priority -2.
            const int kind = static_cast<int>(rng() % 20);
            const int month = 1 + static_cast<int>(rng() % 12), day = 1 + static_cast<int>(rng() % 28);
            const int hour = static_cast<int>(rng() % 24), minute = static_cast<int>(rng() % 60);
            char start[32], due[32];
            int priority = 1 + static_cast<int>(rng() % 5);
            // Tasks and appointments keep a value from 0 to 100; income and expense rows redraw it
            // from 0 to 4999.
            int64_t complate = static_cast<int64_t>(rng() % 101);
            if (kind < 8) { // task
                std::snprintf(start, sizeof start, "2026-%d-%d %d:%d:0", month, day, hour, minute);
                // The due day wraps within 1 to 28: day 26 gives 1+29%28 = 2. Hour 23 becomes 1.
                std::snprintf(due, sizeof due, "2026-%d-%d %d:%d:0", month, 1 + (day + 3) % 28, (hour + 2) % 24,
                              minute);
            } else if (kind < 14) { // appointment
                std::snprintf(start, sizeof start, "2026-%d-%d %d:%d:0", month, day, hour, minute);
                // Appointments keep only the start's hour and minute under a constant DueTime
                // date.
                std::snprintf(due, sizeof due, "1979-11-30 %d:%d:0", hour, minute);
            } else { // income or expense
                priority = kind < 17 ? -1 : -2;
                complate = static_cast<int64_t>(rng() % 5000);
                std::snprintf(start, sizeof start, "2026-%d-%d 00:00:00", month, day);
                // Income and expense rows start at midnight and share one constant DueTime.
                std::snprintf(due, sizeof due, "1970-11-11 11:11:11");
            }
            // Titles are 2 to 4 words, Chinese three times in four.
            db.runStatement(
                "insert into Calendar (Title, StartTime, DueTime, Complate, Priority) values (?, ?, ?, ?, ?)",
                {SqlValue::text(words(rng, 2 + static_cast<int>(rng() % 3), rng() % 4 != 0)), SqlValue::raw(start),
                 SqlValue::raw(due), SqlValue(complate), SqlValue(priority)});
        }
        db.runStatement("commit transaction");
    } catch (const CppSQLite3Exception& e) {
        error = e.message();
        return false;
    }
    return true;
}
