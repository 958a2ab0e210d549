// The tree panel on a synthetic cabinet of 100,000 documents (200 folders,
// one of them holding 1,000): the time from loadTree() to the panel painted,
// next to the bare SELECT of the rows the tree is made of, measured in the
// same run. Needs the window build; runs headless:
//   QT_QPA_PLATFORM=offscreen bench_tree [--docs N] [--keep DIR] [--runs R]
// Prints medians of R runs (default 5) and the ratio tree / query.

#include "SyntheticCabinet.h"

#include "core/store/Cabinet.h"
#include "core/tree/TreeOps.h"
#include "core/workspace/Workspace.h"
#include "gui/tree/CTreeDialog.h"

#include <QApplication>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace morvia;

namespace {

double medianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int docs = 100000;
    int runs = 5;
    std::string dir = "/tmp/morvia-bench-search";
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--docs")
            docs = std::stoi(argv[i + 1]);
        else if (a == "--keep")
            dir = argv[i + 1];
        else if (a == "--runs")
            runs = std::max(1, std::stoi(argv[i + 1]));
    }
    QApplication app(argc, argv);

    // The cabinets of bench_search, shared with it.
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/search-" + std::to_string(docs) + ".fly";
    std::string error;
    if (!std::filesystem::exists(path) && !makeSyntheticCabinet(path, docs, 200, 1000, 7, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Workspace workspace("/opt/morvia/morvia");
    if (!workspace.cabinet().open(path, [](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); }))
        return 1;

    CTreeDialog panel(workspace);
    panel.resize(300, 800);
    panel.show();
    QApplication::processEvents();

    size_t rows = 0;
    const double query = medianMs(runs, [&] {
        std::lock_guard guard(workspace.cabinet().lock());
        CppSQLite3Query q = workspace.cabinet().db().runQuery(
            "select NodeId, Title, ParentId, Type, Turn from TTree order by NodeId", {});
        rows = 0;
        while (!q.atEnd()) {
            ++rows;
            q.advance();
        }
    });
    size_t nodes = 0;
    const double core = medianMs(runs, [&] { nodes = loadTree(workspace.cabinet()).size(); });
    int items = 0;
    const double shown = medianMs(runs, [&] {
        panel.loadTree();
        // Laid out and painted, as the window shows it.
        QApplication::processEvents();
        const QPixmap picture = panel.grab();
        items = panel.cabinetItem()->childCount();
        (void)picture;
    });
    // Opening the big folder makes its thousand document items.
    QTreeWidgetItem* big = nullptr;
    std::vector<double> expands;
    for (int i = 0; i < runs; ++i) {
        panel.loadTree();
        QApplication::processEvents();
        big = panel.findFolderItem(1);
        const auto t0 = std::chrono::steady_clock::now();
        if (big)
            big->setExpanded(true);
        QApplication::processEvents();
        const QPixmap picture = panel.grab();
        (void)picture;
        expands.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    // The first time no label of the folder has been laid out yet.
    const double firstExpand = expands.front();
    std::sort(expands.begin(), expands.end());
    const double expandOnly = expands[expands.size() / 2];

    std::printf("cabinet: %d documents, %zu rows in TTree, %zu nodes in the tree, %d items under the cabinet\n", docs,
                rows, nodes, items);
    std::printf("%-44s %10s\n", "case (median ms)", "ms");
    std::printf("%-44s %10.1f\n", "bare SELECT of the tree's rows", query);
    std::printf("%-44s %10.1f  (%.2f x query)\n", "loadTree (core)", core, core / query);
    std::printf("%-44s %10.1f  (%.2f x query)\n", "panel: loadTree + layout + paint", shown, shown / query);
    std::printf("%-44s %10.1f  (%d children; %.1f the first time)\n", "expanding the folder of 1,000 documents",
                expandOnly, big ? big->childCount() : 0, firstExpand);
    std::printf("goal: tree shown < 500 ms: %s\n", shown < 500 ? "met" : "missed");
    return 0;
}
