// Entry point. The headless modes run the core alone, without a Qt application
// object, so they work on machines without a display.

#include "gui/app/CDosselaApp.h"
#include "core/workspace/DemoCabinet.h"
#include "core/workspace/ServeMode.h"
#include "core/worker/TransferCommands.h"
#include "gui/view/ResSchemeHandler.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

void printHelp(std::FILE* to)
{
    std::fprintf(to, "Usage: morvia [OPTION] [CABINET]\n"
                "       morvia export CABINET OUT.fly [NODEID...]\n"
                "       morvia import CABINET SOURCE.fly FOLDER [NODEID...]\n"
                "A knowledge-base manager: folders, clipped pages, notes and files in one\n"
                "cabinet file (.fly).\n\n"
                "  CABINET                the cabinet to open (default: the last one opened)\n"
                "  --serve [CABINET]      serve the cabinet's pages without a window; prints\n"
                "                         the address and stops on Ctrl+C\n"
                "  --make-demo PATH       write the demonstration cabinet to PATH (an existing\n"
                "                         file is replaced only with --force)\n"
                "  export, import         copy between cabinets without a window\n"
                "                         (morvia export --help, morvia import --help)\n"
                "  --help                 show this help and exit\n"
                "  --version              show the version and exit\n");
}

// Options of the Qt application object, passed through to it (those that
// take a value consume the next argument).
bool qtOption(const std::string& arg, bool& takesValue)
{
    static const char* const withValue[] = {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                            "-qmljsdebugger", "-qwindowgeometry", "-qwindowicon", "-qwindowtitle",
                                            "-session", "-style", "-stylesheet", "-display", "-geometry"};
    static const char* const alone[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    for (const char* o : withValue)
        if (arg == o || arg == std::string("-") + o) {
            takesValue = true;
            return true;
        }
    for (const char* o : alone)
        if (arg == o || arg == std::string("-") + o) {
            takesValue = false;
            return true;
        }
    return false;
}

int makeDemo(const std::string& path, bool force)
{
    std::error_code ec;
    if (!force && std::filesystem::exists(path, ec)) {
        std::fprintf(stderr, "morvia: %s already exists; add --force to replace it\n", path.c_str());
        return 1;
    }
    std::map<std::string, std::string> pictures;
    const QDir dir(QStringLiteral(":/demo"));
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            pictures[name.toStdString()] = std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
        }
    }
    std::string error;
    if (!morvia::makeDemoCabinet(path, pictures, error)) {
        std::fprintf(stderr, "morvia: %s\n", error.c_str());
        return 1;
    }
    std::printf("demonstration cabinet written to %s\n", path.c_str());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "export" || args[0] == "import")) {
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        return args[0] == "export" ? morvia::runExportCommand(rest) : morvia::runImportCommand(rest);
    }
    std::optional<std::string> cabinet;
    const bool force = std::find(args.begin(), args.end(), "--force") != args.end();
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            printHelp(stdout);
            return 0;
        }
        if (args[i] == "--version") {
            std::printf("morvia %s\n", MORVIA_VERSION);
            return 0;
        }
        if (args[i] == "--make-demo") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "morvia: --make-demo needs a path\n");
                return 2;
            }
            return makeDemo(args[i + 1], force);
        }
        if (args[i] == "--serve")
            return morvia::runServe(std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()));
        if (args[i] == "--force")
            continue;
        if (args[i] == "--webEngineArgs")
            break; // the rest belongs to the browser engine
        bool takesValue = false;
        if (qtOption(args[i], takesValue)) {
            i += takesValue ? 1 : 0;
            continue;
        }
        if (!args[i].empty() && args[i][0] == '-') {
            std::fprintf(stderr, "morvia: unknown option %s\n", args[i].c_str());
            printHelp(stderr);
            return 2;
        }
        if (!cabinet)
            cabinet = args[i];
    }
    morvia::ResSchemeHandler::registerSchemes();
    morvia::CDosselaApp app(argc, argv);
    if (!app.initInstance(cabinet))
        return 1;
    return app.exec();
}
