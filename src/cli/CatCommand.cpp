// morvia cat CABINET NODEID [--html|--text] [--password]: one document's
// body. A locked document is shown only after the window's own password check
// (checkPassword); the password is read from standard input, never taken
// from the arguments, where every user of the machine could read it.

#include "cli/CliArgs.h"
#include "cli/CliCabinet.h"
#include "cli/Commands.h"
#include "cli/PlainText.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/Passwords.h"

#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace morvia {
namespace {

// The first line of the input; typed without echo when it is the terminal.
std::string readPassword(CliContext& context)
{
    // Echo is turned off only when reading the real std::cin and it is a terminal. Piped input is
    // read as it comes.
    const bool terminal = &context.in == &std::cin && ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        context.err << "Password: " << std::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // ECHO is cleared, and TCSAFLUSH drops input typed before the prompt. The saved settings
        // are restored after the line is read.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(context.in, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        context.err << std::endl;
    }
    // A trailing carriage return is dropped, so a password piped with CRLF line ends still
    // matches.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

int runCatCommand(const std::vector<std::string>& args, CliContext& context)
{
    std::string error;
    const auto parsed = parseCliArgs(args, {{"--html", false}, {"--text", false}, {"--password", false}}, error);
    // A missing argument, a wrong count of positional words, and both --html and --text are each a
    // usage error. The nested conditional picks the message.
    if (!parsed || parsed->positional.size() != 2 || (parsed->has("--html") && parsed->has("--text"))) {
        context.err << "morvia cat: "
                    << (!parsed                          ? error
                        : parsed->positional.size() != 2 ? std::string("give a cabinet and a document id")
                                                         : std::string("--html or --text, not both"))
                    << " (morvia cat --help)" << std::endl;
        return kExitUsage;
    }
    const auto id = parseNodeId(parsed->positional[1]);
    // parseNodeId accepts 0, so 0 is turned away here.
    if (!id || *id == 0) {
        context.err << "morvia cat: " << parsed->positional[1] << " is not a document id" << std::endl;
        return kExitUsage;
    }
    Cabinet cabinet;
    if (const int status =
            openCabinetForCommand(cabinet, parsed->positional[0], CabinetAccess::ReadOnly, "cat", context.err);
        status != kExitOk)
        return status;
    try {
        // The node must exist and be a Document. A folder's id gets the same "no document"
        // message.
        if (cabinet.db().runScalar("select count(*) from TTree where NodeId=? and Type=?",
                                   {SqlValue(*id), SqlValue(typeValue(NodeType::Document))})
            == 0) {
            context.err << "morvia cat: the cabinet has no document " << *id << std::endl;
            return kExitUsage;
        }
        // The password is asked for only when the document is protected. Otherwise --password is
        // ignored.
        if (nodeIsProtected(cabinet, *id)) {
            if (!parsed->has("--password")) {
                context.err << "morvia cat: document " << *id
                            << " is locked; add --password and type its password on standard input" << std::endl;
                return kExitFailed;
            }
            if (!checkPassword(cabinet, *id, readPassword(context))) {
                context.err << "morvia cat: wrong password for document " << *id << std::endl;
                return kExitFailed;
            }
        }
        std::string body;
        {
            // The query lives only in this block. textOr gives "" when the Content column holds
            // nothing.
            CppSQLite3Query q = cabinet.contentRow("Content", *id);
            body = q.textOr(0, "");
        }
        std::string shown = parsed->has("--html") ? bodyHtml(body) : bodyText(body);
        // A newline is added so the output ends a line. An empty body prints nothing at all.
        if (!shown.empty() && shown.back() != '\n')
            shown += '\n';
        context.out << shown;
        context.out.flush();
        return kExitOk;
    } catch (const CppSQLite3Exception& e) {
        // Standard output is flushed before the error text is written.
        context.out.flush();
        context.err << "morvia cat: " << e.message() << std::endl;
        return kExitFailed;
    }
}

} // namespace morvia
