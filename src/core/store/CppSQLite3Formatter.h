#pragma once
// Holds one string made by the engine's printf-style formatter, which knows
// "%q" (apostrophes doubled) and "%Q" (the same, wrapped in apostrophes, NULL
// for a null argument). Belongs to the thread that made it.

namespace morvia {

class CppSQLite3Formatter
{
public:
    CppSQLite3Formatter() = default;
    CppSQLite3Formatter(const CppSQLite3Formatter&) = delete;
    CppSQLite3Formatter& operator=(const CppSQLite3Formatter&) = delete;
    ~CppSQLite3Formatter();

    const char* print(const char* format, ...);
    void reset();
    const char* text() const { return m_text ? m_text : ""; }
    operator const char*() const { return text(); }

private:
    char* m_text = nullptr;
};

} // namespace morvia
