// Entry point. The sub-commands of the command line run the core alone,
// without a Qt application object, so they work on machines without a
// display; only what lives in the Qt resources (page resources, demonstration
// pictures) is read through Qt here and handed to them.

#include "cli/CommandLine.h"
#include "gui/app/CDosselaApp.h"
#include "gui/view/ResSchemeHandler.h"

#include <QDir>
#include <QFile>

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
    morvia::ResSchemeHandler::registerSchemes();
    morvia::CDosselaApp app(argc, argv);
    if (!app.initInstance(cabinet))
        return app.handedOver() ? 0 : 1;
    return app.exec();
}
