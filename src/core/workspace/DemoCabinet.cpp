/*
 * Builds a sample cabinet file. makeDemoCabinet takes the lock on an existing file, creates and
 * opens a new one, then fill adds folders, documents, attachments and a password-protected
 * document through the Cabinet's own calls. Builder pairs the open cabinet with the caller's
 * picture map. Before each document's content is written, Builder turns its "{{name}}" markers
 * into stored pictures. A CppSQLite3Exception while filling closes the cabinet and removes the
 * half-made file.
 */
#include "core/workspace/DemoCabinet.h"

#include "core/store/Cabinet.h"
#include "core/store/CabinetBlobs.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/Passwords.h"

#include <filesystem>

namespace morvia {
namespace {

// Holds references only, so it must not outlive the cabinet or the picture map passed to fill.
struct Builder
{
    Cabinet& cabinet;
    const std::map<std::string, std::string>& pictures;

    // Returns the new node id, which later calls take as the parent of the nodes placed inside.
    int folder(const std::string& title, int parent)
    {
        NewNode n;
        n.title = title;
        n.parentId = parent;
        n.type = NodeType::Folder;
        return cabinet.newNode(n);
    }

    // The node is created first because pictures are stored against its id. The body and link are
    // written next, and finally reads is put into the Count column with a bound update.
    int document(const std::string& title, int parent, const std::string& author, const std::string& keyword,
                 int fileType, const std::string& html, int reads)
    {
        NewNode n;
        n.title = title;
        n.parentId = parent;
        n.author = author;
        n.keyword = keyword;
        n.fileType = fileType;
        n.templateId = 1;
        const int id = cabinet.newNode(n);
        // Pictures named "{{name}}" in the text are stored once per digest and
        // addressed the way the editor's save addresses them.
        std::string body = html;
        std::string link;
        size_t open;
        // Each pass replaces the first remaining marker. A name missing from the map becomes empty
        // text. Example: "<p>{{chart.png}}</p>" with chart.png present becomes "<p><img
        // src="/img/<digest>.png" alt=""></p>", and link gains "<digest>|".
        while ((open = body.find("{{")) != std::string::npos) {
            size_t close = body.find("}}", open);
            const std::string name = body.substr(open + 2, close - open - 2);
            std::string address;
            auto it = pictures.find(name);
            if (it != pictures.end()) {
                // The suffix keeps its dot, ".png" from "sunset.png"; it is both passed to
                // storeImage and appended to the address.
                const std::string suffix = name.substr(name.rfind('.'));
                const std::string digest = storeImage(cabinet, id, it->second, suffix);
                // Each digest enters a document's link once, even when the picture appears twice.
                // A picture shared by two documents is listed in both links, which lets deleteNode
                // keep pictures another document still lists.
                if (link.find(digest) == std::string::npos)
                    link += digest + "|";
                address = "<img src=\"/img/" + digest + suffix + "\" alt=\"\">";
            }
            body.replace(open, close + 2 - open, address);
        }
        cabinet.writeContent(id, body, link);
        cabinet.db().runStatement("update TTree set Count=? where NodeId=?", {SqlValue(reads), SqlValue(id)});
        return id;
    }
};

void fill(Cabinet& cabinet, const std::map<std::string, std::string>& pictures)
{
    Builder b{cabinet, pictures};
    b.document("欢迎使用 Morvia", 0, "Morvia", "入门 帮助", 0,
               "<h2>欢迎使用 Morvia 资料柜</h2>"
               "<p>Morvia 把网页、笔记和文件收在一个资料柜文件（.fly）里。左侧的<b>资料目录</b>是资料柜的树，"
               "单击目录查看其中的资料，单击资料阅读全文。</p>"
               "<ul><li>在目录上单击右键可以新建目录和资料、重命名、删除；</li>"
               "<li>拖动目录或资料可以移动、调整次序；</li>"
               "<li>“检索/统计”页可以全文检索资料，也可以按阅读次数、创建时间查看统计；</li>"
               "<li>资料可以加密，本资料柜中的“私人日记”的密码是 <b>demo</b>。</li></ul>"
               "<p><img src=\"sysimage/emot/1.gif\"> 祝您使用愉快！</p>",
               12);

    // A new folder goes first among its siblings, so they are made last to first.
    const int privateFolder = b.folder("私人", 0);
    const int clips = b.folder("网页收藏", 0);
    const int work = b.folder("工作", 0);
    const int study = b.folder("学习笔记", 0);
    // english is made before code, so by the same rule code lists first inside study.
    const int english = b.folder("English", study);
    const int code = b.folder("编程", study);

    b.document("SQLite FTS3 全文检索笔记", code, "张三", "SQLite 全文检索 FTS3", 2,
               "<h3>建立全文检索表</h3><pre>CREATE VIRTUAL TABLE docs USING fts3(title, body);</pre>"
               "<p>FTS3 把文本切分成词，查询用 <code>MATCH</code>：</p>"
               "<pre>SELECT title FROM docs WHERE docs MATCH '资料 检索';</pre>"
               "<p>多个词之间默认是“与”的关系；大写的 OR 表示“或”；词前加减号表示排除。"
               "<code>snippet()</code> 可以取出命中的片段，用来在结果页中显示上下文。</p>"
               "<p>{{chart.png}}</p><p>上图是十万篇资料时各类查询的耗时对比。</p>",
               7);
    b.document("C++20 协程入门", code, "李四", "C++ 协程 coroutine", 2,
               "<p>协程是可以暂停和恢复的函数。C++20 提供了 <code>co_await</code>、<code>co_yield</code> 和 "
               "<code>co_return</code> 三个关键字。</p>"
               "<pre>generator&lt;int&gt; counter() {\n    for (int i = 0;; ++i)\n        co_yield i;\n}</pre>"
               "<p>编译器把协程改写成一个状态机，局部变量保存在协程帧里。</p>",
               3);
    b.document("Reading list: The Pragmatic Programmer", english, "Morvia", "books reading", 2,
               "<h3>Notes on <i>The Pragmatic Programmer</i></h3>"
               "<ol><li><b>Care about your craft.</b> Why spend your life developing software unless you care about "
               "doing it well?</li><li><b>Don't live with broken windows.</b> Fix bad designs and poor code when you "
               "see them.</li><li><b>DRY</b> &mdash; every piece of knowledge must have a single, unambiguous "
               "representation.</li></ol><p>读后感：小处着手，持续改进。</p>",
               5);
    b.document("Vocabulary: software words 软件词汇", english, "Morvia", "english vocabulary", 2,
               "<table border=1 cellpadding=4><tr><th>English</th><th>中文</th></tr>"
               "<tr><td>cabinet</td><td>资料柜</td></tr><tr><td>full-text search</td><td>全文检索</td></tr>"
               "<tr><td>attachment</td><td>附件</td></tr><tr><td>bookmark</td><td>书签</td></tr></table>",
               1);

    b.document("项目周报 2026-12", work, "王五", "周报 项目 进度", 0,
               "<h3>本周进展</h3><ul><li>完成资料柜的全文检索与统计页面；</li><li>修复了三个界面问题；</li>"
               "<li>性能测试：一万篇资料的目录页每秒可响应数千次请求。</li></ul>"
               "<h3>下周计划</h3><p>完善导入导出功能，准备发布候选版本。</p>",
               9);
    // The id is kept so the two attachments below belong to this document.
    const int minutes = b.document("会议纪要：发布计划", work, "王五", "会议 发布", 0,
                                   "<p><b>时间：</b>2026年12月10日 14:00</p><p><b>参会：</b>张三、李四、王五</p>"
                                   "<p><b>结论：</b>1.0 版本在月底发布；发布前完成回归测试。详细安排见附件。</p>",
                                   4);
    addAttachment(cabinet, minutes, "发布计划.txt",
                  "发布计划\n========\n12-15  功能冻结\n12-22  回归测试\n12-29  发布 1.0\n");
    addAttachment(cabinet, minutes, "checklist.csv", "item,owner,done\nrelease notes,Li,no\nbackup,Wang,yes\n");

    // sunset.png appears here and twice in the next document; storeImage is called each time, and
    // the link check keeps one entry per document.
    b.document("如何拍出好看的日落照片", clips, "摄影爱好者", "摄影 日落 技巧", 1,
               "<p>{{sunset.png}}</p><p>日落前后半小时是拍摄的“黄金时间”。几点建议：</p>"
               "<ol><li>对着天空亮部测光，让剪影更干净；</li><li>用三分法构图，把地平线放在画面下三分之一；</li>"
               "<li>太阳落下后不要急着收机，晚霞常常更好看。</li></ol>",
               15);
    b.document("Healthy breakfast ideas", clips, "Food blog", "breakfast recipes", 1,
               "<p>{{breakfast.png}}</p><p>Five quick breakfasts that keep you going until lunch:</p>"
               "<ul><li>Overnight oats with berries</li><li>Greek yoghurt, honey and walnuts</li>"
               "<li>Wholegrain toast with avocado and egg</li><li>小米粥配鸡蛋和青菜</li>"
               "<li>Banana and peanut-butter smoothie</li></ul><p>{{sunset.png}}</p>"
               "<p>(The sunset picture above is shared with another clipping; the cabinet stores it once.)</p>",
               6);

    // The document and its content exist before setPassword is applied to it.
    const int diary =
        b.document("私人日记", privateFolder, "我", "日记", 2,
                   "<p>这是一篇加密的资料。密码是 demo。</p><p>今天把所有的笔记都整理进了资料柜。</p>", 2);
    setPassword(cabinet, diary, "demo");
}

} // namespace

// Returns false with error set on every failure path.
bool makeDemoCabinet(const std::string& path, const std::map<std::string, std::string>& pictures, std::string& error)
{
    // A cabinet another program is writing is not replaced under it; held
    // until the new file has its name, so none can start meanwhile.
    CabinetFileLock replaced;
    std::error_code exists;
    // The error_code form of exists does not throw; a failed check counts as absent and skips the
    // lock. Outcomes other than InUse go ahead, and `replaced` holds the lock until this function
    // returns.
    if (std::filesystem::exists(path, exists) && replaced.take(path) == CabinetFileLock::Outcome::InUse) {
        error = Cabinet::inUseNotice(path, Cabinet::kReplaceInUseNotice);
        return false;
    }
    if (!createCabinetFile(path)) {
        error = "cannot create " + path;
        return false;
    }
    Cabinet cabinet;
    std::string notice;
    // open reports problems through the callback; the last text given becomes the error.
    if (!cabinet.open(path, [&](const std::string& t) { notice = t; })) {
        error = notice;
        return false;
    }
    // Only CppSQLite3Exception is caught. The cabinet is closed before the file is removed, so no
    // half-built cabinet is left at the path.
    try {
        fill(cabinet, pictures);
    } catch (const CppSQLite3Exception& e) {
        error = e.message();
        cabinet.close();
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return false;
    }
    return true;
}

} // namespace morvia
