/*
 * Formats text with the engine's printf and keeps only the latest result, which reset, the next
 * print and the destructor free with sqlite3_free.
 */
#include "core/store/CppSQLite3Formatter.h"

#include "core/store/CppSQLite3Exception.h"

#include <sqlite3.h>

#include <cstdarg>

namespace morvia {

CppSQLite3Formatter::~CppSQLite3Formatter()
{
    reset();
}

void CppSQLite3Formatter::reset()
{
    sqlite3_free(m_text);
    m_text = nullptr;
}

const char* CppSQLite3Formatter::print(const char* format, ...)
{
    reset();
    va_list args;
    va_start(args, format);
    m_text = sqlite3_vmprintf(format, args);
    va_end(args);
    if (!m_text)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot allocate memory");
    return m_text;
}

} // namespace morvia
