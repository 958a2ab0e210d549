#include "cli/ServeMode.h"

#include "core/backup/BackupThread.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/tree/TreeOps.h"
#include "core/workspace/IniFileSettings.h"
#include "core/workspace/Startup.h"
#include "core/workspace/Workspace.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <pthread.h>
#include <unistd.h>

namespace morvia {

int runServe(const std::optional<std::string>& cabinetPath, std::shared_ptr<const ResourceBundle> resources)
{
    // Signals are taken by sigwait below; every thread started from here on
    // inherits the mask, so none of them is interrupted by them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    // A closed terminal (HUP) ends serving as cleanly as INT and TERM: the
    // reads counted in memory are written first.
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Workspace workspace(resourceBaseFor(executablePath()));
    if (resources)
        workspace.router().serveBrowsers(std::move(resources));
    workspace.setNoticeSink([](const std::string& text) { std::cerr << "信息：" << text << std::endl; });
    Cabinet& cabinet = workspace.cabinet();
    AppState& state = workspace.state();

    IniFileSettings settings(IniFileSettings::defaultPath());
    History history;
    history.load(settings);
    StartupChoice choice = chooseStartupCabinet(cabinetPath, history);
    std::unique_ptr<BackupThread> backups;
    std::error_code ec;
    if (choice.cabinet.empty()) {
        std::cerr << "morvia: no cabinet to open (give one: morvia serve CABINET.fly)" << std::endl;
    } else if (const std::string absolute = std::filesystem::absolute(choice.cabinet, ec).string();
               openCabinet(state, history, settings, choice.cabinet)) {
        // No tree is shown here: titles are read from the cabinet when a page
        // needs them, so serving starts at once whatever the cabinet's size.
        std::cerr << "morvia: serving " << cabinet.path() << std::endl;
        // Opening made the cabinet's folder the current one: the copies are
        // taken by the absolute path.
        backups =
            std::make_unique<BackupThread>(absolute, backupSetupFor(absolute, settings), [](const BackupResult& r) {
                if (r.made())
                    std::cerr << "morvia: backup written to " << r.path << std::endl;
                else if (r.status == BackupStatus::Failed)
                    std::cerr << "morvia: backup failed: " << r.error << std::endl;
            });
    } else if (cabinet.openRefusedInUse() || cabinetPath) {
        // Serving counts reads into the file, so it never runs beside another
        // writer; and a cabinet asked for by name is served or nothing is.
        std::cerr << "morvia serve: " << choice.cabinet << ": "
                  << (cabinet.openRefusedInUse() ? "another program is writing it" : "not a cabinet, or damaged")
                  << std::endl;
        return 1;
    }

    if (!workspace.start()) {
        std::cerr << ContentServer::kListenFailedMessage << std::endl;
        return 1;
    }
    std::cout << "listening on " << workspace.baseUrl() << std::endl;

    int sig = 0;
    sigwait(&stopSignals, &sig);
    backups.reset();
    workspace.stop();
    std::cerr << "morvia: stopped" << std::endl;
    return 0;
}

} // namespace morvia
