#include "core/pages/CabinetPages.h"

#include "core/http/HttpResponse.h"
#include "core/http/Router.h"
#include "core/store/BlobTextReader.h"
#include "core/store/CppSQLite3BlobText.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/Passwords.h"
#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/text/HtmlSanitizer.h"
#include "core/text/Number.h"
#include "core/text/TimeText.h"

#include <memory>
#include <set>

namespace morvia {
namespace {

std::string afterLastSlash(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Appends several pieces without building temporaries (folder pages of
// thousands of tiles are assembled from these).
void cat(std::string& out, std::initializer_list<std::string_view> pieces)
{
    for (std::string_view p : pieces)
        out.append(p);
}

std::string orNone(const std::string& text)
{
    return text.empty() ? "无" : text;
}

// The page framing stops at a NUL byte: stored text never carries one into it.
std::string withoutNul(std::string text)
{
    std::erase(text, '\0');
    return text;
}

// A stored field (title, author, keyword, file name) made safe and closed in
// itself before it joins a line of the page.
std::string field(const std::string& html)
{
    return sanitizeHtml(html, {.inlineOnly = true});
}

// A title inside <title>: raw text there, so only "<" could end it early.
std::string titleElementText(const std::string& title)
{
    return escapeHtml(title, kEscapeLt | kDropNul);
}

// The element that holds a document's body; the reading aids read it back.
constexpr std::string_view kBodyContainer = "TContent";

constexpr const char* kDocumentStyle =
    "<style type=\"text/css\">\r\n"
    "<!--\r\n"
    "body,td,th {font-size: 14px;font-family: 宋体;}\r\n"
    "a:link {text-decoration: none;color: blue;}\r\n"
    "a:visited {text-decoration: none;color: blue;}\r\n"
    "a:hover {text-decoration: underline;color: blue;cursor: hand;}\r\n"
    "a:active {text-decoration: none;}\r\n"
    "body {background-color: #FFFFFF;margin-right: 20px;scrollbar-face-color: #f6f6f6;"
    "scrollbar-highlight-color: #ffffff;scrollbar-shadow-color: #cccccc;scrollbar-3dlight-color: #cccccc;"
    "scrollbar-arrow-color: #330000;scrollbar-track-color: #f6f6f6;scrollbar-darkshadow-color: #ffffff;}\r\n"
    "-->\r\n"
    "</style>";

} // namespace

CabinetPages::CabinetPages(Cabinet& cabinet, AppState& state, std::string resourceBase)
    : m_cabinet(cabinet)
    , m_state(state)
    , m_resourceBase(std::move(resourceBase))
{
    // The parts of the folder page that never change, in their 7-bit form.
    m_folderHead =
        toCharRefs("<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"><head><link href=\""
                   + res("t0.html") + "\" rel=\"stylesheet\" type=\"text/css\"><link href=\"" + res("search_css.html")
                   + "\" rel=\"stylesheet\" type=\"text/css\"><script src=\"" + res("jquery.js")
                   + "\"></script><script src=\"" + res("main.js") + "\"></script></head><body>");
    m_folderTail =
        toCharRefs("</div><p>&nbsp;</p><div id=\"search\"><div class=\"header\">搜索</div><div class=\"content\"><img "
                   "class=\"content\" src=\""
                   + res("search_logo.png")
                   + "\"><input id=\"tt\" name=\"tt\" value=\"\" type=\"text\" /><input id=\"submit\" "
                     "onclick=\"javascript:parent.location='morvia:search:'+tt.value.replace(' ','_');\"value=\"搜索\" "
                     "type=\"submit\" /></div></div></body></html>");
    m_documentHead =
        toCharRefs("<link href=\"" + res("t0.html") + "\" rel=\"stylesheet\" type=\"text/css\"><script src=\""
                   + res("jquery.js") + "\"></script><script src=\"" + res("main.js") + "\"></script></head><body>");
    m_dirIcon = res("DIR.BMP");
    m_fileIcon = res("FILE.BMP");
}

std::string CabinetPages::res(const std::string& name) const
{
    return resourceLink(m_resourceBase, name);
}

std::string CabinetPages::lockScript(int nodeId, const std::string& argument) const
{
    return "<script type=\"text/javascript\">var NodeId=" + std::to_string(nodeId)
           + ";$(document).ready(function(){ShowPassword(" + argument + ");});</script>";
}

bool CabinetPages::isLocked(int nodeId)
{
    CppSQLite3Query q = m_cabinet.contentRow(m_cabinet.passwordColumn(), nodeId);
    if (q.atEnd() || !isPasswordProtected(q.textOr(0, "")))
        return false;
    return !m_state.isUnlocked(nodeId);
}

void CabinetPages::countRead(int nodeId, std::optional<int> listedIn)
{
    // Kept in memory and written with the others every few seconds: a page
    // never waits for the disk. A read-only cabinet is shown as it is,
    // without counting.
    if (m_cabinet.isReadOnly())
        return;
    m_cabinet.countRead(nodeId, listedIn);
}

std::string CabinetPages::shortTitle(const std::string& title)
{
    // A GB18030 text is never longer than its UTF-8 form.
    if (title.size() <= 40)
        return title;
    const std::string gb = utf8ToGbk(title);
    if (gb.size() <= 40)
        return title;
    // Walk whole characters (one byte, GBK's two, or GB18030's four) and cut
    // after the last one that ends within 40 bytes.
    size_t pos = 0;
    while (pos < gb.size()) {
        unsigned char c = static_cast<unsigned char>(gb[pos]);
        size_t len = 1;
        if (c >= 0x81 && c <= 0xFE && pos + 1 < gb.size()) {
            unsigned char d = static_cast<unsigned char>(gb[pos + 1]);
            len = (d >= 0x30 && d <= 0x39 && pos + 3 < gb.size()) ? 4 : 2;
        }
        if (pos + len > 40)
            break;
        pos += len;
    }
    return gbkToUtf8(gb.substr(0, pos)) + "...";
}

void CabinetPages::sendFolderPage(const std::string& path, Responder& out)
{
    if (!m_cabinet.db().isOpen()) {
        m_state.notice("当前资料柜不可以，请重新打开资料柜后再进行操作！");
        out.sendError("404 Not Found");
        return;
    }
    const std::string idText = afterLastSlash(path);
    const int id = leadingInt(idText);
    m_state.setCurrentFolder(id);
    CppSQLite3DB& db = m_cabinet.db();

    std::string title = "资料柜";
    int parentId = 0;
    const bool root = idText == "0";
    if (!root) {
        CppSQLite3Query q = db.runQuery("select Title, ParentId from TTree where NodeId=?", {SqlValue(id)});
        if (q.atEnd()) {
            q.release();
            m_state.notice("没有找到您请求的目录，自动返回到根目录！");
            // A whole answer: a browser runs no script that came without a status line.
            out.sendPage("<script>window.location=\"/dir/0\";</script>");
            return;
        }
        title = q.stringOr(0);
        parentId = q.intOr(1, 0);
        q.release();
        countRead(id, parentId);
    }
    // The page carries the id as a number: text from the request never
    // reaches the markup.
    const std::string idNum = std::to_string(id);
    const std::string parentNum = std::to_string(parentId);

    const bool locked = isLocked(id);
    // Path line, from the root down to the folder itself. The walk is bounded
    // by the ids already seen, so a ParentId cycle cannot hang it.
    std::string pathLine = "<span class=\"dir\">" + field(title) + "</span>";
    std::set<int> seen{id};
    int p = parentId;
    while (p != 0 && seen.insert(p).second) {
        CppSQLite3Query q = db.runQuery("select Title, ParentId from TTree where NodeId=?", {SqlValue(p)});
        if (q.atEnd())
            break;
        pathLine = "<a class=\"pathway\" href=\"MORVIA:DIR:" + std::to_string(p) + "\">" + field(q.stringOr(0))
                   + "</a><span class=\"dot\"></span>" + pathLine;
        p = q.intOr(1, 0);
    }
    if (!root)
        pathLine = "<a class=\"pathway\" href=\"MORVIA:DIR:0\">资料柜</a><span class=\"dot\"></span>" + pathLine;

    // The page is written in its 7-bit form straight into the answer.
    std::string& page = out.beginPage();
    page += m_folderHead;
    if (locked)
        page += lockScript(id, parentNum);
    page += "<div id=\"Loading\" style=\"display:none\"></div>";
    std::string middle;
    middle.reserve(4096);
    middle +=
        "<div id=\"dir_header\" style=\"background:url('" + res("logo.png")
        + "') no-repeat right\"><div id=\"pathway\"><span class=pathway>当前位置:</span>" + pathLine
        + "</div></div><div id=\"dir_operation\"><span><div class=\"menu\" onmouseover=\"displaySubMenu(this)\" "
          "onmouseout=\"hideSubMenu(this)\"><a class=item href=\"#\" title=新建>新建</a><ul><li><a href=MORVIA:adddir:"
        + idNum + " title=新建目录>新建目录</a></li><li><a href=MORVIA:addfile:" + idNum
        + " title=新建资料>新建资料</a></li><li><a href=morvia:tempfile:" + idNum
        + " title=新建临时资料>新建临时资料</a></li></ul></div><div class=\"menu\" onmouseover=\"displaySubMenu(this)\" "
          "onmouseout=\"hideSubMenu(this)\"><a class=item href=\"#\" title=移动>移动</a><ul><li><a "
          "href=javascript:CutChecked() >移动选中资料</a></li><li><a href=javascript:PasteCutted() "
          ">移动到此处</a></li></ul></div><div class=\"menu\" onmouseover=\"displaySubMenu(this)\" "
          "onmouseout=\"hideSubMenu(this)\"><a class=item href=\"#\" title=删除>删除</a><ul><li><a "
          "href=javascript:DeleteSelectFile() title=删除选中项>删除选中项</a></li><li><a href=MORVIA:delall:"
        + idNum
        + " title=删除目录下所有资料，不包括目录>清空目录</a></li></ul></div><div class=menu "
          "onmouseover=\"displaySubMenu(this)\" onmouseout=\"hideSubMenu(this)\"><a class=item href=\"#\" "
          "title=操作>操作</a><ul><li><a href=MORVIA:import:"
        + idNum + " title=导入资料到当前目录>导入资料...</a></li><li><a href=MORVIA:pro:" + idNum
        + "    title=修改目录的信息>目录设置</a></li><li><a href=javascript:SetPassword() "
          "title=加密>加密</a></li></ul></div><div class=\"menu\" onmouseover=\"displaySubMenu(this)\" "
          "onmouseout=\"hideSubMenu(this)\"><a class=item href=\"#\" title=选择>选择</a><ul><li><a "
          "href=javascript:CheckRev() title=反选>反选</a></li><li><a href=javascript:CheckAll() "
          "title=全选>全选</a></li><li><a href=javascript:UnCheckAll() title=全部取消>全部取消</a></li></ul></div><a "
          "class=item href=MORVIA:dir:"
        + parentNum + "   title=回到上一级目录>上级目录</a></span></div><br/><div id=\"dir_list\">";
    appendCharRefs(page, middle);
    if (!locked)
        appendListing(id, page);
    page += m_folderTail;
    out.endPage();
}

void CabinetPages::appendListing(int folderId, std::string& page)
{
    // A listing made before is used while nothing it shows can have changed:
    // the cabinet is at the same version and no child was read since.
    const CabinetVersion version = m_cabinet.version();
    const uint64_t reads = m_cabinet.readCounts().listingVersion(folderId);
    {
        std::lock_guard guard(m_listingLock);
        auto it = m_listings.find(folderId);
        if (it != m_listings.end() && it->second.version == version && it->second.reads == reads) {
            page += it->second.sevenBit;
            return;
        }
    }
    std::string listing;
    listing.reserve(1024);
    std::string piece;
    CppSQLite3Query q = m_cabinet.db().runQuery(
        "select Type, Title, NodeId, CreateTime, Count, MarkTime from TTree where ParentId=? order by Type, Turn",
        {SqlValue(folderId)});
    while (!q.atEnd()) {
        const int type = q.intOr(0, 0);
        const std::string childTitle = q.stringOr(1);
        const int childId = q.intOr(2, 0);
        const std::string node = std::to_string(childId);
        const std::string created = escapeHtmlText(q.stringOr(3));
        int count = q.intOr(4, 0);
        std::string marked = q.stringOr(5);
        // Reads not yet written show as well.
        if (auto pending = m_cabinet.readCounts().pending(childId)) {
            count += pending->reads;
            marked = pending->markTime;
        }
        const std::string readsText = std::to_string(count);
        marked = escapeHtmlText(marked);
        const std::string shown = field(shortTitle(childTitle));
        piece.clear();
        piece += "<div class=\"line\">";
        if (isFolderType(type)) {
            cat(piece, {"<a class=\"image\" href=MORVIA:DIR:", node, "><img alt=目录 border=0 src=", m_dirIcon, ">"});
            cat(piece, {"<a class=\"text\" href=MORVIA:DIR:", node, ">", shown, "</a>"});
            cat(piece, {"<a class=\"opt\" href=MORVIA:pro:", node, ">属性</a><a class=\"opt1\" href=MORVIA:del:", node,
                        ">删除</a><br /><span>", created, "</span><span>", readsText, "</span><span>", marked,
                        "</span></div>"});
        } else {
            const std::string attr = childTitle.find('"') == std::string::npos
                                         ? withoutNul(childTitle)
                                         : replaceAll(withoutNul(childTitle), "\"", "'");
            cat(piece, {"<a class=\"image\"  title=\"", attr, "\" href=MORVIA:app:", node,
                        "><img alt=资料 border=0 src=", m_fileIcon, ">"});
            cat(piece, {"<a class=\"text\" title=\"", attr, "\" href=MORVIA:app:", node, ">", shown, "</a>"});
            cat(piece, {"<a class=\"opt\" href=MORVIA:pro:", node, ">属性</a><input type=\"checkbox\" value=\"", node,
                        "\"></input><a class=\"opt1\" href=MORVIA:del:", node, ">删除</a><br /><span>", created,
                        "</span><span>", readsText, "</span><span>", marked, "</span></div>"});
        }
        appendCharRefs(listing, piece);
        q.advance();
    }
    page += listing;
    std::lock_guard guard(m_listingLock);
    // Bounded: a cabinet of many large folders keeps the last ones shown.
    if (m_listingBytes + listing.size() > kMaxListingBytes) {
        m_listings.clear();
        m_listingBytes = 0;
    }
    auto& entry = m_listings[folderId];
    m_listingBytes = m_listingBytes - entry.sevenBit.size() + listing.size();
    entry.version = version;
    entry.reads = reads;
    entry.sevenBit = std::move(listing);
}

namespace {

// The node's row as the document page shows it.
struct DocumentRow
{
    int parentId = 0;
    int nodeId = 0;
    std::string title;
    std::string author;
    std::string keyword;
};

std::optional<DocumentRow> readDocumentRow(CppSQLite3DB& db, int nodeId)
{
    CppSQLite3Query q =
        db.runQuery("select ParentId, Title, NodeId, Author, Keyword from TTree where NodeId=?", {SqlValue(nodeId)});
    if (q.atEnd())
        return std::nullopt;
    DocumentRow row;
    row.parentId = q.intOr(0, 0);
    row.title = q.stringOr(1);
    row.nodeId = q.intOr(2, 0);
    row.author = q.stringOr(3);
    row.keyword = q.stringOr(4);
    return row;
}

std::string headerBlock(const DocumentRow& row)
{
    const std::string parent = std::to_string(row.parentId);
    const std::string node = std::to_string(row.nodeId);
    const std::string title = field(row.title);
    const std::string author = field(orNone(row.author));
    const std::string keyword = field(orNone(row.keyword));
    std::string block = kDocumentStyle;
    block +=
        "<font color=ab0f0d style=\"font-size:24px\">文件操作:</font><NOBR><a href=morvia:dir:" + parent
        + ">上级目录</a>&nbsp;|&nbsp;<a href=MORVIA:pro:" + node + ">属性</a>&nbsp;|&nbsp;<a href=MORVIA:del:" + node
        + ">删除</a>&nbsp;|&nbsp;<a href=#attach>附件</a>&nbsp;|&nbsp;<a href=MORVIA:doedit>编辑</a>&nbsp;|&nbsp;<a "
          "href=MORVIA:dosearch >查找</a>&nbsp;|&nbsp;<a href=MORVIA:dosave>保存</a>&nbsp;|&nbsp;<a "
          "href=MORVIA:doclose>关闭</a>&nbsp;|&nbsp;<a href=MORVIA:dohighlight>高亮</a>&nbsp;|&nbsp;<a "
          "href=javascript:SetPassword();>加密</a></NOBR><hr /><P align=center><font color=blue "
          "style=\"font-size:24px\">"
        + title + "</font></p><P align=right><font color=blue style=\"font-size:18px\">作者：" + author
        + "</font></P><P align=left><font color=blue style=\"font-size:14px\">关键字：" + keyword + "</font></P>";
    return block;
}

} // namespace

std::string CabinetPages::buildDocumentHeader(int nodeId, Responder& out)
{
    const std::optional<DocumentRow> row = readDocumentRow(m_cabinet.db(), nodeId);
    if (!row) {
        out.sendError("404 Not Found");
        return std::string();
    }
    return headerBlock(*row);
}

std::string CabinetPages::buildAttachmentBlock(int nodeId, Responder& out)
{
    const std::optional<DocumentRow> row = readDocumentRow(m_cabinet.db(), nodeId);
    if (!row) {
        out.sendError("404 Not Found");
        return std::string();
    }
    return attachmentBlock(nodeId, row->title);
}

std::string CabinetPages::attachmentBlock(int nodeId, const std::string& nodeTitle)
{
    const std::string title = field(nodeTitle);
    const std::string node = std::to_string(nodeId);
    std::string block = "<font color=0000ff style=\"font-size:24px\"><a name=attach href=morvia:gotop>《" + title
                        + "》</a>的相关附件</font><hr /><font color=ab0f0d style=\"font-size:18px\">附件操作:</font><a "
                          "href=MORVIA:attach:"
                        + node + ">添加附件</a>&nbsp;|&nbsp;<a href=MORVIA:delallattach:" + node
                        + " title=删除目录下所有附件>清空附件</a><br/>";
    // The index on (NodeId, AffixId, ...) holds every column read here.
    CppSQLite3Query q = m_cabinet.db().runQuery(
        "select AffixId, File, Size, Time, MD5 from TAttachment where NodeId=? order by AffixId", {SqlValue(nodeId)});
    if (q.atEnd())
        return block;
    block += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\" bgcolor=\"white\"><tr><td width=40 align=center "
             "bgcolor=gray>类型</td><td align=center bgcolor=gray>附件（单击打开）</td><td align=center "
             "bgcolor=gray>操作</td><td align=center bgcolor=gray>加入时间</td><td align=center "
             "bgcolor=gray>大小</td><td  align=center bgcolor=gray>MD5值</td></tr>";
    while (!q.atEnd()) {
        const std::string affix = std::to_string(q.intOr(0, 0));
        block += "<tr><td align=center><img alt=资料 src=" + m_fileIcon + "></td>";
        block += "<td><a href=MORVIA:openattach:" + affix + ">" + field(q.stringOr(1)) + "</a></td>";
        block += "<td><nobr><a href=MORVIA:saveattach:" + affix + ">保存</a>|<a href=MORVIA:updateattach:" + affix
                 + ">更新</a>|<a href=MORVIA:delattach:" + affix + ">删除</a></nobr></td><td>"
                 + escapeHtmlText(q.stringOr(3)) + "</td><td align=center>" + std::to_string(q.int64Or(2, 0))
                 + "</td><td>" + escapeHtmlText(q.stringOr(4)) + "</td></tr>";
        q.advance();
    }
    block += "</table>";
    return block;
}

void CabinetPages::sendDocumentPage(const std::string& path, Responder& out)
{
    if (!m_cabinet.schema().content)
        return; // no answer; the router closes the connection
    const int id = leadingInt(path.size() > 1 ? path.substr(1) : std::string());
    if (id == 0) {
        out.sendError("404 Not Found");
        return;
    }
    // One read of the node's row serves the title, the header block and the
    // attachment heading.
    const std::optional<DocumentRow> row = readDocumentRow(m_cabinet.db(), id);
    if (!row) {
        out.sendError("404 Not Found");
        return;
    }
    std::string content;
    bool locked = false;
    {
        CppSQLite3Query q = m_cabinet.contentRow("Content, " + m_cabinet.passwordColumn(), id);
        if (!q.atEnd()) {
            content = q.textOr(0, "");
            locked = isPasswordProtected(q.textOr(1, "")) && !m_state.isUnlocked(id);
        }
    }
    // Written in its 7-bit form straight into the answer.
    std::string& page = out.beginPage();
    appendCharRefs(page, "<html><head><title>" + titleElementText(row->title) + "</title>");
    page += m_documentHead;
    if (locked)
        page += lockScript(id, "");
    page += "<div id=\"Loading\" style=\"display:none\"></div>";
    page += "<table boder=0 align=center width=80% valign=top><tr><td align=left>";
    appendCharRefs(page, headerBlock(*row));
    page += "<br/></td></tr><tr><td align=left>";
    // The body's own styles apply inside its container only, and what it
    // draws stays in the container's box: the commands around it keep their
    // look and place. The reading aids find the body in "TContent" as before.
    appendCharRefs(page, replaceAll(containedBody(locked ? std::string() : content, kBodyContainer), "sysimage/",
                                    "res://" + m_resourceBase + "//sysimage/"));
    page += "</td></tr><tr><td align=left><br/><br/>";
    if (!locked)
        appendCharRefs(page, attachmentBlock(id, row->title));
    page += "</td></tr></table>";
    page += "</html>";
    countRead(id, row->parentId);
    out.endPage();
}

void CabinetPages::sendPrintPage(const std::string& path, Responder& out)
{
    const int id = leadingInt(afterLastSlash(path));
    if (id < 0) {
        out.sendError("404 Not Found");
        return;
    }
    try {
        CppSQLite3DB& db = m_cabinet.db();
        std::string title, author, keyword, content;
        {
            CppSQLite3Query q = db.runQuery("select Title, Author, Keyword from TTree where NodeId=?", {SqlValue(id)});
            title = q.stringOr(0);
            author = q.stringOr(1);
            keyword = q.stringOr(2);
        }
        {
            CppSQLite3Query q = m_cabinet.contentRow("Content", id);
            content = q.textOr(0, "");
        }
        const bool locked = isLocked(id);
        // Built-in pictures load from the program's resources: "sysimage_" as
        // older bodies name them, and "sysimage/" as the editor saves them, the
        // way the document page shows them.
        auto builtIn = [&](const std::string& text) {
            return replaceAll(replaceAll(text, "sysimage_", "res://" + m_resourceBase + "/sysimage_"), "sysimage/",
                              "res://" + m_resourceBase + "//sysimage/");
        };
        // The placeholders are replaced in the order Title, Author, Keyword,
        // Content, each across the whole page, so a stored value takes in the
        // values of the placeholders after its own. Each slot so filled is then
        // made safe as one fragment, and the template is filled in one pass:
        // no value can reach into another one's markup.
        const std::string shownBody = locked ? std::string() : builtIn(content);
        const std::string keywordSlot = replaceAll(keyword, "%Content%", shownBody);
        const std::string authorSlot = replaceAll(replaceAll(author, "%Keyword%", keyword), "%Content%", shownBody);
        const std::string titleSlot =
            replaceAll(replaceAll(replaceAll(title, "%Author%", author), "%Keyword%", keyword), "%Content%", shownBody);
        const std::string page = replaceEach(
            "<html><head><style>html{padding:20px;border:10px solid gray;}body,td,th{font-size:14px;}</style></head>"
            "<body><table align=center border=0 width=80% cellspace=0><tr><td align=center "
            "style='font-size:24;font-weight:bold;'>%Title%</td></tr><tr><td align=right "
            "style='font-size:14;color:gray;'>作者：%Author%</td></tr><tr><td align=left  "
            "style='font-size:12;color:black;'>关键字：%Keyword%</td></tr><tr><td align=left>&nbsp;</td></tr><tr><td "
            "align=left>%Content%</td></tr></table></body></html>",
            {{"%Title%", field(titleSlot)},
             {"%Author%", field(authorSlot)},
             {"%Keyword%", field(keywordSlot)},
             {"%Content%", locked ? std::string() : builtIn(containedBody(content, kBodyContainer))}});
        out.sendPage(page);
    } catch (const CppSQLite3Exception&) {
        out.sendError("500 Bad Process");
    } catch (const std::exception&) {
        out.sendError("500 Bad Process");
    }
}

namespace {

// A large picture, read from the cabinet and decoded a piece at a time while
// the connection takes it: memory stays flat whatever the picture's size.
class PictureStream : public BodyStream
{
public:
    PictureStream(std::unique_ptr<BlobTextReader> reader, std::string suffix, std::string resourceBase,
                  std::shared_ptr<PictureLengths> lengths, PictureLengths::Key key)
        : m_reader(std::move(reader))
        , m_suffix(std::move(suffix))
        , m_resourceBase(std::move(resourceBase))
        , m_lengths(std::move(lengths))
        , m_key(key)
    {
    }

    bool produce(std::string& out) override
    {
        if (!m_started) {
            m_started = true;
            // The length goes in the head, so the text is read through once
            // first (unless this version of the row was measured before); a
            // malformed one gets the error page, as a whole picture decoded in
            // memory would.
            if (std::optional<int64_t> known = m_lengths->find(m_key)) {
                m_length = *known;
            } else {
                try {
                    m_length = m_reader->measure();
                } catch (const CppSQLite3Exception&) {
                    out = buildPageResponse(errorPageBody(m_resourceBase));
                    return false;
                }
                m_measured = true;
            }
            // The type comes from the bytes, as for a small picture: the
            // first piece is read before the head.
            std::string first;
            const bool more = m_reader->readPiece(first);
            out = buildPictureHead(m_suffix, first, static_cast<size_t>(m_length));
            const size_t before = out.size();
            out += first;
            return account(out, before, more);
        }
        const size_t before = out.size();
        const bool more = m_reader->readPiece(out);
        return account(out, before, more);
    }

private:
    bool account(const std::string& out, size_t before, bool more)
    {
        m_sent += static_cast<int64_t>(out.size() - before);
        if (m_sent > m_length || (!more && m_sent != m_length))
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "the picture changed while it was sent");
        if (!more && m_measured)
            m_lengths->remember(m_key, m_length); // read through whole and intact
        return more || out.size() > before;
    }

    std::unique_ptr<BlobTextReader> m_reader;
    std::string m_suffix;
    std::string m_resourceBase;
    std::shared_ptr<PictureLengths> m_lengths;
    PictureLengths::Key m_key;
    bool m_started = false;
    bool m_measured = false;
    int64_t m_length = 0;
    int64_t m_sent = 0;
};

} // namespace

void CabinetPages::sendImage(const std::string& path, Responder& out)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || slash == std::string::npos) {
        out.sendError("404 Not Found");
        return;
    }
    const std::string key = dot > slash ? path.substr(slash + 1, dot - slash - 1) : std::string();
    const std::string extension = path.substr(dot);
    CppSQLite3DB& db = m_cabinet.db();
    if (!m_cabinet.schema().images) {
        out.sendError("404 Not Found");
        return;
    }
    CppSQLite3Query q;
    if (key.size() == 32) {
        q = db.runQuery("select rowid from TImages where MD5=?", {SqlValue::raw(key)});
    } else {
        bool digits = !key.empty();
        for (char c : key)
            digits = digits && c >= '0' && c <= '9';
        if (!digits) {
            out.sendError("404 Not Found");
            return;
        }
        q = db.runQuery("select rowid from TImages where ImageId=?", {SqlValue(leadingInt(key))});
    }
    if (q.atEnd()) {
        out.sendError("404 Not Found");
        return;
    }
    const int64_t rowid = q.int64Or(0, 0);
    q.release();
    auto reader = std::make_unique<BlobTextReader>(m_cabinet, "TImages", "Data", rowid);
    if (reader->textLength() > kStreamPicturesAbove) {
        const PictureLengths::Key lengthKey{rowid, m_cabinet.version()};
        out.sendStream(
            std::make_unique<PictureStream>(std::move(reader), extension, m_resourceBase, m_pictureLengths, lengthKey));
        return;
    }
    // A small picture is decoded whole, here.
    reader.reset();
    CppSQLite3Query data = db.runQuery("select Data from TImages where rowid=?", {SqlValue(rowid)});
    CppSQLite3BlobText blob;
    blob.setText(data.textOr(0, ""));
    data.release();
    const unsigned char* bytes = blob.raw();
    out.sendPicture(extension,
                    std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(blob.rawLength())));
}

} // namespace morvia
