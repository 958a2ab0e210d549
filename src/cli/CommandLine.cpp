/*
 * Holds the one table of sub-commands and routes the program's arguments to it. runCommandLine
 * decides whether the arguments are for the command line or for the window. It answers --help and
 * --version itself, looks the first word up with findSubCommand, and lets a --help given to a
 * command win over running it. Each status it returns after writing to standard output passes
 * through withOutputWritten, so a failed write turns success into failure. printUsage,
 * printCommandHelp and the manual page all read the same table, so its order and texts are exactly
 * what users see.
 */
#include "cli/CommandLine.h"

#include "cli/Commands.h"
#include "cli/TransferCommands.h"

#include <filesystem>
#include <ostream>

namespace morvia {

const std::vector<SubCommand>& subCommands()
{
    // Built once on first call and returned by reference; findSubCommand hands out pointers into
    // it that stay valid for the whole run. The order here is the order of --help and of the
    // manual page. Help texts end in "\n", separate paragraphs with blank lines and indent option
    // lists by two spaces, which roffText relies on. export and import take no context, so they
    // are wrapped in lambdas without captures, which convert to the plain function pointer the run
    // field holds.
    static const std::vector<SubCommand> table = {
        {"search", nullptr, "search CABINET [--mode text|title|keyword|file] [--limit N] [--json] WORDS...",
         "list the documents the search page finds",
         "Searches as the search page does and prints one line per document, in the\n"
         "page's order: NodeId, title, folder path and snippet, separated by tabs.\n"
         "The words found are shown in the snippet between [ and ].\n\n"
         "  --mode MODE   text (the default): the document text; title, keyword, or\n"
         "                file: the names of attached files\n"
         "  --limit N     at most N documents\n"
         "  --json        one JSON object a line: id, title, path, snippet\n\n"
         "A word starting with - is left out of the results (text mode); words that\n"
         "are all left out, or that cannot be searched, are refused with status 2.\n",
         runSearchCommand},
        {"check", nullptr, "check CABINET", "check a cabinet without changing it",
         "Checks that the file is a cabinet, runs SQLite's integrity check, and looks\n"
         "for pictures no document lists, picture lists naming pictures that are\n"
         "gone, and nodes whose parent is missing, not a folder, or below them.\n"
         "Prints one line per problem. Exit status 0 only when nothing was found.\n"
         "The file is opened for reading only, beside any program writing it; only\n"
         "a journal left by a program that died while writing it is rolled back\n"
         "first, as the next program to write it would.\n",
         runCheckCommand},
        {"compact", nullptr, "compact CABINET [--yes]", "compact a cabinet (and upgrade an old one)",
         "Compacts the cabinet as the window's command 整理数据库 does. A cabinet\n"
         "from an old version without full-text search is upgraded first when\n"
         "--yes is given (back it up before); otherwise it is only compacted.\n"
         "Progress goes to standard error.\n",
         runCompactCommand},
        {"ls", nullptr, "ls CABINET [FOLDERID]", "list a folder's folders and documents",
         "Prints the children of a folder (the top level without FOLDERID) in the\n"
         "window's order: NodeId, folder or document, and title, separated by tabs.\n",
         runLsCommand},
        {"cat", nullptr, "cat CABINET NODEID [--html|--text] [--password]", "print one document",
         "Prints a document as plain text (the default, --text) or as its HTML\n"
         "(--html). A locked document needs --password: the password is read from\n"
         "the first line of standard input, never from the command line.\n",
         runCatCommand},
        {"serve", "--serve", "serve [CABINET]", "serve a cabinet's pages to a web browser",
         "Serves the cabinet's pages without a window on the first free port of\n"
         "10113-10213 and prints \"listening on http://127.0.0.1:PORT/\". Without\n"
         "CABINET, the one opened last is served. The pages work in any browser;\n"
         "links that change the cabinet do nothing there. Like the window, it\n"
         "counts each document read into the cabinet (its read count and time),\n"
         "so it holds the cabinet as the window does: while it runs, other programs\n"
         "can read the cabinet but not write it. Stylesheets, scripts and pictures\n"
         "are served under /res/. Stops cleanly on SIGINT (Ctrl+C), SIGTERM or\n"
         "SIGHUP, writing the reads it counted first.\n",
         runServeCommand},
        {"make-demo", "--make-demo", "make-demo PATH [--force]", "write the demonstration cabinet",
         "Writes the demonstration cabinet to PATH. An existing file is replaced\n"
         "only with --force.\n",
         runMakeDemoCommand},
        {"export", nullptr, "export CABINET OUT.fly [NODEID...] [--force]",
         "copy folders and documents to a new cabinet",
         "Writes the chosen folders and documents (all of them without NODEID) to a\n"
         "new cabinet OUT.fly, as the window's export does; an existing OUT.fly is\n"
         "replaced only with --force. A progress line per commit goes to standard error.\n",
         [](const std::vector<std::string>& args, CliContext&) { return runExportCommand(args); }},
        {"import", nullptr, "import CABINET SOURCE.fly FOLDER [NODEID...]", "copy documents of another cabinet in",
         "Copies the chosen documents of SOURCE.fly (all of them without NODEID) into\n"
         "FOLDER of CABINET (0 is the top level), as the window's import does. A\n"
         "progress line per commit goes to standard error.\n",
         [](const std::vector<std::string>& args, CliContext&) { return runImportCommand(args); }},
        {"backup", nullptr, "backup CABINET [DEST] [--force]", "make a backup copy of a cabinet now",
         "Copies the cabinet, checks the copy (PRAGMA quick_check) and only then gives\n"
         "it its name; the cabinet may be open in the window meanwhile. Without DEST\n"
         "the copy is the day's YYYY-MM-DD.fly in the cabinet's backup folder (see\n"
         "morvia backups) and old copies are rotated: every copy of the 7 most recent\n"
         "days, and the newest of each of the 4 most recent weeks and 6 most recent\n"
         "months are kept. DEST is a .fly file, or a folder that receives\n"
         "NAME-YYYY-MM-DD.fly; an existing file is replaced only with --force.\n"
         "The backup folder is [Backup] Folder of the settings file, else\n"
         "$XDG_DATA_HOME/morvia/backups, and in it NAME-HASH for this cabinet.\n",
         runBackupCommand},
        {"backups", nullptr, "backups CABINET", "list the backup copies of a cabinet",
         "Prints the copies in the cabinet's backup folder, newest first: the time it\n"
         "was made, its size in bytes and its path, separated by tabs. The cabinet\n"
         "itself is not read, so the copies of a damaged or lost cabinet are listed\n"
         "too. Copies named YYYY-MM-DD-HHMMSS.fly hold the cabinet as it was before\n"
         "a restore.\n",
         runBackupsCommand},
        {"help", nullptr, "help [COMMAND]", "show the usage of morvia or of one command", "", runHelpCommand},
    };
    return table;
}

const SubCommand* findSubCommand(std::string_view word)
{
    // A linear search over each entry's name, then its alias; the first match wins, so a name must
    // not repeat another entry's alias. For example "--serve" finds the serve entry through its
    // alias.
    for (const auto& c : subCommands())
        if (word == c.name || (c.alias && word == c.alias))
            return &c;
    return nullptr;
}

void printUsage(std::ostream& to)
{
    to << "Usage: morvia [CABINET]\n"
          "       morvia COMMAND [OPTION...] [ARGUMENT...]\n"
          "A knowledge-base manager: folders, clipped pages, notes and files in one\n"
          "cabinet file (.fly). Without a command, the window opens CABINET (default:\n"
          "the one opened last).\n\nCommands (no display needed):\n";
    for (const auto& c : subCommands()) {
        std::string name = c.name;
        // Pads with spaces to 12 characters (or cuts longer names) so the summaries line up in one
        // column; "make-demo" has 9 characters and gets 3 spaces.
        name.resize(12, ' ');
        to << "  " << name << c.summary << '\n';
    }
    to << "\n  --help, -h  show this help (after a command: that command's help)\n"
          "  --version   show the version\n\n"
          "Exit status: 0 success, 1 failure, 2 bad arguments (nothing written).\n"
          "One program writes a cabinet at a time: a command that writes (compact,\n"
          "import, serve, make-demo and export over it) fails on a cabinet that the\n"
          "window or another command is writing; the others read beside it.\n"
          "See morvia(1) for more.\n";
}

void printCommandHelp(const SubCommand& command, std::ostream& to)
{
    to << "Usage: morvia " << command.synopsis << "\n";
    // help is a string in every table entry; an empty one, like the help entry's, prints only the
    // synopsis line.
    if (*command.help)
        to << "\n" << command.help;
    if (command.alias)
        to << "\n" << command.alias << " is accepted in place of " << command.name << ".\n";
}

// "help" alone prints the general usage; "help NAME" prints one command's help. An unknown name,
// or more than one argument even when the first is a command, is refused with status 2, and the
// message names args[0].
int runHelpCommand(const std::vector<std::string>& args, CliContext& context)
{
    if (args.empty()) {
        printUsage(context.out);
        return kExitOk;
    }
    const SubCommand* command = findSubCommand(args[0]);
    if (!command || args.size() > 1) {
        context.err << "morvia help: no command " << args[0] << " (morvia --help lists them)" << std::endl;
        return kExitUsage;
    }
    printCommandHelp(*command, context.out);
    return kExitOk;
}

namespace {

// Output that could not be written (a full disk, a closed file) makes the
// command fail: a script must never take a cut-off listing for a whole one.
int withOutputWritten(int status, CliContext& context, const std::string& command)
{
    // Flushing first makes a write that fails now, and not only earlier ones, show in the stream's
    // state before it is tested.
    context.out.flush();
    if (context.out)
        return status;
    context.err << "morvia" << (command.empty() ? "" : " " + command) << ": the output could not be written"
                << std::endl;
    // A failure status the command already returned is kept as it is; only success becomes
    // kExitFailed. With a command name the message reads, for example, "morvia search: the output
    // could not be written".
    return status == kExitOk ? kExitFailed : status;
}

} // namespace

std::optional<int> runCommandLine(const std::vector<std::string>& args, CliContext& context)
{
    // No arguments at all: the window opens the cabinet opened last.
    if (args.empty())
        return std::nullopt;
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") {
        printUsage(context.out);
        return withOutputWritten(kExitOk, context, std::string());
    }
    if (first == "--version") {
        context.out << "morvia " << MORVIA_VERSION << '\n';
        return withOutputWritten(kExitOk, context, std::string());
    }
    if (const SubCommand* command = findSubCommand(first)) {
        // The command sees only the words after its own name.
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        // A --help or -h anywhere before "--" shows the command's help instead of running it.
        // After "--" the same word is passed to the command, for example as a search word.
        for (const std::string& a : rest) {
            if (a == "--")
                break;
            if (a == "--help" || a == "-h") {
                printCommandHelp(*command, context.out);
                return withOutputWritten(kExitOk, context, first);
            }
        }
        return withOutputWritten(command->run(rest, context), context, first);
    }
    // An empty first word is left to the window.
    if (first.empty())
        return std::nullopt;
    if (first[0] == '-') {
        // Options of the Qt application object and the browser engine go to
        // the window; anything else is a mistake worth saying at once.
        static const char* const windowOptions[] = {"-platform",      "-platformpluginpath",
                                                    "-platformtheme", "-plugin",
                                                    "-qmljsdebugger", "-qwindowgeometry",
                                                    "-qwindowicon",   "-qwindowtitle",
                                                    "-session",       "-style",
                                                    "-stylesheet",    "-display",
                                                    "-geometry",      "-reverse",
                                                    "-widgetcount",   "-nograb",
                                                    "-dograb",        "-sync",
                                                    "--webEngineArgs"};
        // An option spelled with one dash is also accepted with two: "--style" matches "-style".
        // "--webEngineArgs" already starts with two dashes, so it matches only as written. A match
        // returns nothing and leaves the arguments to the window.
        for (const char* o : windowOptions)
            if (first == o || (o[1] != '-' && first == std::string("-") + o))
                return std::nullopt;
        // The error and the full usage both go to standard error, so nothing reaches standard
        // output and the result is not checked.
        context.err << "morvia: unknown option " << first << '\n';
        printUsage(context.err);
        return kExitUsage;
    }
    std::error_code ec;
    // A first word with no "/" or "." that is not an existing path counts as a mistyped command:
    // "serach" gives status 2. A word like "notes.fly" or "./x" goes on to the window even when no
    // such file exists. Because ec is passed, exists returns false instead of throwing.
    if (first.find_first_of("/.") == std::string::npos && !std::filesystem::exists(first, ec)) {
        context.err << "morvia: no command or cabinet " << first << " (morvia --help lists the commands)" << std::endl;
        return kExitUsage;
    }
    // Anything else is taken as a cabinet path for the window.
    return std::nullopt;
}

} // namespace morvia
