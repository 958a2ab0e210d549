// Entry point. The sub-commands of the command line run the core alone,
// without a Qt application object, so they work on machines without a
// display; only what lives in the Qt resources (page resources, demonstration
// pictures) is read through Qt here and handed to them.

#include "cli/CommandLine.h"
#include "gui/app/CDosselaApp.h"
#include "gui/view/ResSchemeHandler.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

std::map<std::string, std::string> demoPictures()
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
    return pictures;
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    morvia::CliContext context{std::cout, std::cerr, std::cin, &morvia::ResSchemeHandler::builtInResources,
                               &demoPictures};
    if (const std::optional<int> status = morvia::runCommandLine(args, context))
        return *status;

    std::optional<std::string> cabinet;
    for (const std::string& a : args)
        if (!a.empty() && a[0] != '-' && !cabinet)
            cabinet = a;
    // Without a display Qt would abort; say what works instead.
    const bool platformChosen =
        qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || std::find(args.begin(), args.end(), "-platform") != args.end();
    if (!platformChosen && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::cerr << "morvia: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set);\n"
                     "        `morvia serve CABINET` shows the cabinet in a web browser without one.\n";
        return 1;
    }
    // The browser engine refuses to run as root with its sandbox.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")
        && !qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox")) {
        std::cerr << "morvia: the window does not run as root with the browser's sandbox; "
                     "start it as a normal user, or set QTWEBENGINE_DISABLE_SANDBOX=1.\n";
        return 1;
    }
    morvia::ResSchemeHandler::registerSchemes();
    morvia::CDosselaApp app(argc, argv);
    // The engine's start-up report is of no use to a person (QT_LOGGING_RULES
    // can still ask for it).
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    if (!app.initInstance(cabinet))
        return app.handedOver() ? 0 : 1;
    return app.exec();
}
