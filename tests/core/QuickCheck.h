#pragma once
// What PRAGMA quick_check says of a file, for the core tests that check
// copies and cabinets written by other processes.

#include "core/store/CppSQLite3DB.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/CppSQLite3Query.h"

#include <string>

namespace morvia::test {

// "ok", or what the engine said, or why the file could not be read.
inline std::string quickCheckOf(const std::string& path)
{
    try {
        CppSQLite3DB db;
        db.connectReadOnly(path);
        return db.runQuery("PRAGMA quick_check").textOr(0, "");
    } catch (const CppSQLite3Exception& e) {
        return e.message();
    }
}

} // namespace morvia::test
