// Entry point. The headless modes run the core alone, without a Qt application
// object, so they work on machines without a display.

#include "gui/app/CDosselaApp.h"
#include "core/workspace/DemoCabinet.h"
#include "core/workspace/ServeMode.h"
#include "core/worker/TransferCommands.h"
#include "gui/view/ResSchemeHandler.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

void printHelp()
{
    std::printf("Usage: morvia [OPTION] [CABINET]\n"
                "       morvia export CABINET OUT.fly [NODEID...]\n"
                "       morvia import CABINET SOURCE.fly FOLDER [NODEID...]\n"
                "A knowledge-base manager: folders, clipped pages, notes and files in one\n"
                "cabinet file (.fly).\n\n"
                "  CABINET                the cabinet to open (default: the last one opened)\n"
                "  --serve [CABINET]      serve the cabinet's pages without a window; prints\n"
                "                         the address and stops on Ctrl+C\n"
                "  --make-demo PATH       write the demonstration cabinet to PATH\n"
                "  export, import         copy between cabinets without a window\n"
                "                         (morvia export --help, morvia import --help)\n"
                "  --help                 show this help and exit\n"
                "  --version              show the version and exit\n");
}

int makeDemo(const std::string& path)
{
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
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            printHelp();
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
            return makeDemo(args[i + 1]);
        }
        if (args[i] == "--serve")
            return morvia::runServe(std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()));
        if (!args[i].empty() && args[i][0] != '-' && !cabinet)
            cabinet = args[i];
    }
    morvia::ResSchemeHandler::registerSchemes();
    morvia::CDosselaApp app(argc, argv);
    if (!app.initInstance(cabinet))
        return 1;
    return app.exec();
}
