// Entry point. The headless modes run the core alone, without a Qt application
// object, so they work on machines without a display.

#include "app/ServeMode.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void printHelp()
{
    std::printf("Usage: morvia [OPTION] [CABINET]\n"
                "A knowledge-base manager: folders, clipped pages, notes and files in one\n"
                "cabinet file (.fly).\n\n"
                "  CABINET                the cabinet to open (default: the last one opened)\n"
                "  --serve [CABINET]      serve the cabinet's pages without a window; prints\n"
                "                         the address and stops on Ctrl+C\n"
                "  --help                 show this help and exit\n"
                "  --version              show the version and exit\n");
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // Arguments are scanned in order and the first of --help/-h, --version or --serve decides.
    // Everything after --serve, even --help, is handed to runServe.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            printHelp();
            return 0;
        }
        if (args[i] == "--version") {
            std::printf("morvia %s\n", MORVIA_VERSION);
            return 0;
        }
        if (args[i] == "--serve")
            return morvia::runServe(std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()));
    }
    // The QApplication is created only after the scan, so the three modes above return before
    // anything needs a display.
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Morvia"));
    window.showMaximized();
    return app.exec();
}
