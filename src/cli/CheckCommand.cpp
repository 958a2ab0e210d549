// morvia check CABINET: the window's acceptance, then checkCabinet, over a
// connection that only reads, so the file keeps its bytes.

#include "cli/CliArgs.h"
#include "cli/CliCabinet.h"
#include "cli/Commands.h"
#include "cli/PlainText.h"
#include "core/store/CabinetCheck.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/tree/TreeOps.h"

#include <ostream>

namespace morvia {
namespace {

std::string describe(const CabinetProblem& p)
{
    // The node text goes through plainText and oneLine, so a title with markup or line breaks
    // prints on one line.
    const std::string node = "node " + std::to_string(p.id) + " (" + oneLine(plainText(p.text)) + ")";
    switch (p.kind) {
    case CabinetProblem::Kind::Integrity:
        return "integrity: " + oneLine(p.text);
    case CabinetProblem::Kind::UnlistedPicture:
        return "picture " + std::to_string(p.id) + " (" + p.digest + "): no document lists it";
    case CabinetProblem::Kind::MissingPicture:
        return "document " + std::to_string(p.id) + ": lists picture " + p.digest + ", which the cabinet does not hold";
    case CabinetProblem::Kind::UnreadableLinks:
        return "document " + std::to_string(p.id) + ": its picture list is not a list of digests";
    case CabinetProblem::Kind::MissingParent:
        return node + ": its parent " + std::to_string(p.parentId) + " does not exist";
    case CabinetProblem::Kind::ParentNotFolder:
        return node + ": its parent " + std::to_string(p.parentId) + " is not a folder";
    case CabinetProblem::Kind::ParentCycle:
        return node + ": its parents lead back to itself (through " + std::to_string(p.parentId) + ")";
    }
    // Reached only for a kind outside the listed ones, which then prints an empty line.
    return std::string();
}

} // namespace

// The exit status is kExitFailed whenever any problem is found, so a script can test the result
// without reading the report.
int runCheckCommand(const std::vector<std::string>& args, CliContext& context)
{
    std::string error;
    const auto parsed = parseCliArgs(args, {}, error);
    if (!parsed || parsed->positional.size() != 1) {
        context.err << "morvia check: " << (parsed ? "give one cabinet" : error) << " (morvia check --help)"
                    << std::endl;
        return kExitUsage;
    }
    Cabinet cabinet;
    if (const int status =
            openCabinetForCommand(cabinet, parsed->positional[0], CabinetAccess::ReadOnly, "check", context.err);
        status != kExitOk)
        return status;
    try {
        const std::vector<CabinetProblem> problems = checkCabinet(cabinet);
        for (const auto& p : problems)
            context.out << describe(p) << '\n';
        // For example, three problems end with "3 problems found" and one with "1 problem found".
        if (problems.empty())
            context.out << "no problems found\n";
        else
            context.out << problems.size() << (problems.size() == 1 ? " problem" : " problems") << " found\n";
        context.out.flush();
        return problems.empty() ? kExitOk : kExitFailed;
    } catch (const CppSQLite3Exception& e) {
        context.out.flush();
        context.err << "morvia check: " << e.message() << std::endl;
        return kExitFailed;
    }
}

} // namespace morvia
