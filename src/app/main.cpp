// Entry point. The headless modes run the core alone, without a Qt application
// object, so they work on machines without a display.

#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void printHelp()
{
    std::printf("Usage: morvia [OPTION] [CABINET]\n"
                "A knowledge-base manager: folders, clipped pages, notes and files in one\n"
                "cabinet file (.fly).\n\n"
                "  CABINET          the cabinet to open (default: the last one opened)\n"
                "  --help           show this help and exit\n"
                "  --version        show the version and exit\n");
}

} // namespace

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printHelp();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("morvia %s\n", MORVIA_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Morvia"));
    window.showMaximized();
    return app.exec();
}
