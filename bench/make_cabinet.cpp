// Writes a synthetic cabinet for benchmarks.
//   make_cabinet [--docs N] [--folders F] [--big-folder K] [--calendar C] [--seed S] PATH

#include "SyntheticCabinet.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    int docs = 10000, folders = 100, bigFolder = 1000, calendar = 0;
    uint32_t seed = 1;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string("0"); };
        if (a == "--docs")
            docs = std::stoi(next());
        else if (a == "--folders")
            folders = std::stoi(next());
        else if (a == "--big-folder")
            bigFolder = std::stoi(next());
        else if (a == "--calendar")
            calendar = std::stoi(next());
        else if (a == "--seed")
            seed = static_cast<uint32_t>(std::stoul(next()));
        else
            path = a;
    }
    if (path.empty() || folders < 2) {
        std::fprintf(stderr, "usage: make_cabinet [--docs N] [--folders F>=2] [--big-folder K] [--calendar C] [--seed S] PATH\n");
        return 2;
    }
    std::string error;
    if (!makeSyntheticCabinet(path, docs, folders, bigFolder, seed, error)) {
        std::fprintf(stderr, "make_cabinet: %s\n", error.c_str());
        return 1;
    }
    if (calendar > 0 && !addSyntheticCalendar(path, calendar, seed + 1, error)) {
        std::fprintf(stderr, "make_cabinet: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %d documents in %d folders, %d calendar rows\n", path.c_str(), docs, folders, calendar);
    return 0;
}
