// Writes a synthetic cabinet for benchmarks.
//   make_cabinet [--docs N] [--folders F] [--big-folder K] [--calendar C] [--pictures P] [--picture-mb M]
//                [--seed S] PATH
// --pictures P makes P distinct pictures shown by every fourth document in
// turn (documents beyond P share them).
// --picture-mb adds one picture of M MiB of random (incompressible) bytes and
// prints its address.

#include "SyntheticCabinet.h"

#include "core/store/Cabinet.h"
#include "core/store/CabinetBlobs.h"
#include "core/store/CppSQLite3Exception.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

int main(int argc, char** argv)
{
    // Defaults when no option is given: 10,000 documents, 100 folders, a big folder of 1,000, and
    // no calendar rows, pictures or large picture.
    int docs = 10000, folders = 100, bigFolder = 1000, calendar = 0, pictures = 0, pictureMb = 0;
    uint32_t seed = 1;
    std::string path;
    // Every word that is not a known option becomes PATH, so the last such word wins, and an
    // unknown option such as "--foo" is taken as the path.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option given last with no value reads as "0", so a trailing "--docs" sets docs to 0.
        // A value that is not a number makes std::stoi throw, and nothing here catches it.
        auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string("0"); };
        if (a == "--docs")
            docs = std::stoi(next());
        else if (a == "--folders")
            folders = std::stoi(next());
        else if (a == "--big-folder")
            bigFolder = std::stoi(next());
        else if (a == "--calendar")
            calendar = std::stoi(next());
        else if (a == "--picture-mb")
            pictureMb = std::stoi(next());
        else if (a == "--pictures")
            pictures = std::stoi(next());
        else if (a == "--seed")
            seed = static_cast<uint32_t>(std::stoul(next()));
        else
            path = a;
    }
    // Exit status 2 marks a usage error. Failures below return 1.
    if (path.empty() || folders < 2 || pictures < 0) {
        std::fprintf(stderr, "usage: make_cabinet [--docs N] [--folders F>=2] [--big-folder K] [--calendar C] "
                             "[--pictures P] [--picture-mb M] [--seed S] PATH\n");
        return 2;
    }
    std::string error;
    if (!makeSyntheticCabinet(path, docs, folders, bigFolder, seed, error, pictures)) {
        std::fprintf(stderr, "make_cabinet: %s\n", error.c_str());
        return 1;
    }
    // The calendar is generated with seed + 1, a seed different from the one the documents were
    // made with.
    if (calendar > 0 && !addSyntheticCalendar(path, calendar, seed + 1, error)) {
        std::fprintf(stderr, "make_cabinet: %s\n", error.c_str());
        return 1;
    }
    if (pictureMb > 0) {
        morvia::Cabinet cabinet;
        if (!cabinet.open(path, [&](const std::string& t) { error = t; })) {
            std::fprintf(stderr, "make_cabinet: %s\n", error.c_str());
            return 1;
        }
        std::mt19937_64 rng(seed);
        // M MiB is M << 20 bytes, so 3 gives 3,145,728. That size is a multiple of 8, so each
        // 64-bit draw below fills 8 bytes and no byte is left at zero.
        std::string bytes(static_cast<size_t>(pictureMb) << 20, '\0');
        for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const uint64_t v = rng();
            std::memcpy(bytes.data() + i, &v, 8);
        }
        try {
            // The digest storeImage returns names the picture in the printed address. An SQLite
            // exception from the store ends the program with status 1.
            const std::string digest = morvia::storeImage(cabinet, 1, bytes, ".jpg");
            std::printf("picture: /img/%s.jpg\n", digest.c_str());
        } catch (const morvia::CppSQLite3Exception& e) {
            std::fprintf(stderr, "make_cabinet: %s\n", e.message());
            return 1;
        }
    }
    // The counts printed are the ones requested, not read back from the file.
    std::printf("%s: %d documents in %d folders, %d pictures, %d calendar rows\n", path.c_str(), docs, folders,
                pictures, calendar);
    return 0;
}
