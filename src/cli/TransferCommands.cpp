/*
 * Runs the export and import sub-commands. Each parses its own arguments, opens the cabinet, loads
 * a tree into a TickTree to check and pick the given node ids, and then runs a CabinetExport or
 * CabinetImport job with a ConsoleContext. Once catchStopSignals has run, SIGINT, SIGTERM and
 * SIGHUP only set a flag, and the job reads that flag through ConsoleContext::cancelled. Argument
 * errors print a usage text and return 2; any failure after that returns 1.
 */
#include "cli/TransferCommands.h"

#include "core/store/Cabinet.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/transfer/CabinetExport.h"
#include "core/transfer/CabinetImport.h"
#include "core/transfer/TickTree.h"
#include "core/tree/TreeOps.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

namespace morvia {
namespace {

// Set by onStopSignal and read by ConsoleContext::cancelled. catchStopSignals clears it before
// each job.
std::atomic<bool> g_interrupted{false};

extern "C" void onStopSignal(int)
{
    g_interrupted = true;
}

// The WorkContext for the terminal: progress(int, int) does nothing, because the committed
// callbacks print progress lines instead. Notices go to standard error as plain text.
class ConsoleContext : public WorkContext
{
public:
    bool cancelled() const override { return g_interrupted; }
    void progress(int, int) override {}
    void notice(const std::string& text) override { std::cerr << "信息：" << plainText(text) << std::endl; }
    // Any question a job asks is answered with false.
    bool ask(const std::string&) override { return false; }
};

// The handlers are installed only just before a job runs. An interrupt during argument checks,
// opening or tree loading therefore still ends the process the default way.
void catchStopSignals()
{
    g_interrupted = false;
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGHUP, onStopSignal);
}

// Accepts only a whole non-negative decimal int. "12" gives 12, while "", "+1", "1x", "-3" and
// values beyond int range give nullopt. Zero is accepted; each caller decides whether 0 is allowed
// (a folder id may be 0, a node id may not).
std::optional<int> parseId(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 0)
        return std::nullopt;
    return value;
}

// Matches --help or -h in any position, so "morvia export A B --help" still prints help.
bool wantsHelp(const std::vector<std::string>& args)
{
    for (const std::string& a : args)
        if (a == "--help" || a == "-h")
            return true;
    return false;
}

// Writes the message, the synopsis and a pointer to --help to standard error, then returns 2, the
// bad-arguments exit status.
int usage(const std::string& message, const char* synopsis, const char* command)
{
    std::cerr << "morvia: " << message << "\nUsage: " << synopsis << "\nTry 'morvia " << command
              << " --help' for more information." << std::endl;
    return 2;
}

constexpr const char* kExportSynopsis = "morvia export CABINET OUT.fly [NODEID...] [--force]";
constexpr const char* kImportSynopsis = "morvia import CABINET SOURCE.fly FOLDER [NODEID...]";

// Export only reads its cabinet, so it works beside the window that has it
// open; import writes into its cabinet and so holds it.
bool openCabinetOrSay(Cabinet& cabinet, const std::string& path, bool readOnly, const char* command)
{
    // Notices raised while opening go to standard error with the same prefix ConsoleContext uses.
    const NoticeSink say = [&](const std::string& text) { std::cerr << "信息：" << text << std::endl; };
    if (readOnly ? cabinet.openReadOnly(path, say) : cabinet.open(path, say))
        return true;
    std::error_code ec;
    // When the refusal is not about another writer and the path is not a regular file (for example
    // a missing one), no line of its own is written here.
    if (cabinet.openRefusedInUse())
        std::cerr << "morvia " << command << ": " << path << ": another program is writing it" << std::endl;
    else if (std::filesystem::is_regular_file(path, ec))
        std::cerr << "morvia " << command << ": " << path << ": not a cabinet, or damaged" << std::endl;
    return false;
}

} // namespace

// --force is removed wherever it stands. The remaining arguments are read by position: the
// cabinet, the output file, then node ids.
int runExportCommand(const std::vector<std::string>& given)
{
    std::vector<std::string> args;
    bool force = false;
    for (const std::string& a : given) {
        if (a == "--force")
            force = true;
        else
            args.push_back(a);
    }
    if (wantsHelp(args)) {
        std::printf("Usage: %s\n"
                    "Copies folders and documents of CABINET into a new cabinet OUT.fly, keeping\n"
                    "their ids and order. A folder takes everything below it; without NODEIDs the\n"
                    "whole tree is copied. An existing OUT.fly is refused unless --force is\n"
                    "given; it is then replaced only once the copy is complete.\n"
                    "Progress and notices go to standard error.\n"
                    "Exit status: 0 done, 1 failed or interrupted, 2 bad arguments.\n",
                    kExportSynopsis);
        return 0;
    }
    if (args.size() < 2)
        return usage("export needs a cabinet and an output file", kExportSynopsis, "export");
    std::vector<int> ids;
    // Node ids start at the third remaining argument. Zero is refused because it is no node.
    for (size_t i = 2; i < args.size(); ++i) {
        std::optional<int> id = parseId(args[i]);
        if (!id || *id == 0)
            return usage(("not a node id: " + args[i]), kExportSynopsis, "export");
        ids.push_back(*id);
    }
    // A cabinet is years of notes: an existing file is replaced only when asked.
    std::error_code ec;
    // If exists fails, it sets ec and returns false, so a path whose existence cannot be checked
    // is treated as absent.
    if (!force && std::filesystem::exists(args[1], ec))
        return usage(args[1] + " already exists; add --force to replace it", kExportSynopsis, "export");
    Cabinet cabinet;
    if (!openCabinetOrSay(cabinet, args[0], true, "export"))
        return 1;
    TickTree tree;
    try {
        tree = TickTree(loadTree(cabinet, SiblingOrder::TurnOnly));
    } catch (const CppSQLite3Exception& e) {
        std::cerr << "morvia: " << e.message() << std::endl;
        return 1;
    }
    // Without ids every node is ticked. Otherwise each id must be in the loaded tree, or the
    // command ends with status 2 even though the cabinet is already open.
    if (ids.empty())
        tree.setAll(true);
    for (int id : ids) {
        if (!tree.contains(id))
            return usage(("no node " + std::to_string(id) + " in the tree of " + args[0]), kExportSynopsis, "export");
        tree.setTicked(id, true);
    }
    catchStopSignals();
    ConsoleContext context;
    ExportOptions options;
    options.committed = [](int done, int total) {
        std::cerr << "morvia: exported " << done << " of " << total << std::endl;
    };
    CabinetExport job(cabinet, args[1], tree.tickedItems(), options);
    const TransferResult result = job.run(context);
    // A result that is not Done but carries an empty error, such as an interruption, prints
    // nothing extra and still exits with 1.
    if (result.status != TransferStatus::Done && !result.error.empty())
        std::cerr << "morvia: " << result.error << std::endl;
    return result.status == TransferStatus::Done ? 0 : 1;
}

// Import arguments are the target cabinet, the source file, the folder id, then node ids. Unlike
// node ids, the folder may be 0.
int runImportCommand(const std::vector<std::string>& args)
{
    if (wantsHelp(args)) {
        std::printf("Usage: %s\n"
                    "Copies documents of SOURCE.fly into the folder FOLDER of CABINET (0 is the\n"
                    "top level; a document's id means its folder) as new documents. A folder id\n"
                    "among the NODEIDs takes every document below it; without NODEIDs every\n"
                    "document of SOURCE.fly is copied. Whole documents are committed in batches;\n"
                    "one progress line per commit and the notices go to standard error. An import\n"
                    "that failed or was interrupted can be run again as it was: the documents it\n"
                    "committed are not copied a second time.\n"
                    "Exit status: 0 done, 1 failed or interrupted, 2 bad arguments.\n",
                    kImportSynopsis);
        return 0;
    }
    if (args.size() < 3)
        return usage("import needs a cabinet, a source cabinet and a folder id", kImportSynopsis, "import");
    const std::optional<int> folderArg = parseId(args[2]);
    if (!folderArg)
        return usage(("not a folder id: " + args[2]), kImportSynopsis, "import");
    std::vector<int> ids;
    for (size_t i = 3; i < args.size(); ++i) {
        std::optional<int> id = parseId(args[i]);
        if (!id || *id == 0)
            return usage(("not a node id: " + args[i]), kImportSynopsis, "import");
        ids.push_back(*id);
    }
    Cabinet cabinet;
    if (!openCabinetOrSay(cabinet, args[0], false, "import"))
        return 1;
    std::optional<int> folder;
    try {
        // importTargetFolder turns the given id into the folder to import into. A nullopt or
        // negative result means there is no such folder, which is reported as a usage error.
        folder = importTargetFolder(cabinet, *folderArg);
    } catch (const CppSQLite3Exception& e) {
        std::cerr << "morvia: " << e.message() << std::endl;
        return 1;
    }
    if (!folder || *folder < 0)
        return usage(("no folder " + args[2] + " in " + args[0]), kImportSynopsis, "import");

    ConsoleContext context;
    // Notices from opening the source pass through context.notice and are printed as plain text.
    std::unique_ptr<CppSQLite3DB> source =
        openImportSource(args[1], cabinet, [&](const std::string& text) { context.notice(text); });
    if (!source) {
        std::cerr << "morvia import: nothing imported from " << args[1] << std::endl;
        return 1;
    }
    TickTree tree;
    try {
        tree = TickTree(loadTree(*source, SiblingOrder::TurnOnly));
    } catch (const CppSQLite3Exception& e) {
        // A source tree that cannot be read is reported with kDamagedNotice and then the database
        // message.
        context.notice(CabinetImport::kDamagedNotice);
        std::cerr << "morvia: " << e.message() << std::endl;
        return 1;
    }
    std::vector<int> list;
    if (ids.empty())
        tree.setAll(true);
    // Each named id contributes the documents of its branch, so a folder id brings every document
    // below it. The ids are not ticked in the tree.
    for (int id : ids) {
        if (!tree.contains(id))
            return usage(("no node " + std::to_string(id) + " in the tree of " + args[1]), kImportSynopsis, "import");
        for (const TreeNode& n : tree.branchDocuments(id))
            list.push_back(n.nodeId);
    }
    // Without ids, setAll above has ticked everything, so tickedDocuments lists every document of
    // the source.
    if (ids.empty())
        for (const TreeNode& n : tree.tickedDocuments())
            list.push_back(n.nodeId);

    catchStopSignals();
    ImportOptions options;
    options.committed = [](int done, int total) {
        std::cerr << "morvia: imported " << done << " of " << total << std::endl;
    };
    CabinetImport job(cabinet, *source, *folder, list, options);
    const TransferResult result = job.run(context);
    if (result.status != TransferStatus::Done && !result.error.empty())
        std::cerr << "morvia: " << result.error << std::endl;
    return result.status == TransferStatus::Done ? 0 : 1;
}

} // namespace morvia
