#pragma once
// The one exception type of the database access layer. Every failure of the
// layer, and every engine failure, travels as this type; callers catch it where
// a command or a page generator begins.

namespace morvia {

constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception
{
public:
    // The message is "%s[%d]: %s" with codeName(code), code and the detail
    // (an absent detail counts as empty). With freeDetail the detail was
    // allocated by the engine and is released after the message is built.
    CppSQLite3Exception(int code, const char* detail, bool freeDetail = false);
    CppSQLite3Exception(const CppSQLite3Exception& other);
    CppSQLite3Exception& operator=(const CppSQLite3Exception& other);
    virtual ~CppSQLite3Exception();

    int code() const { return m_code; }
    const char* message() const { return m_message; }

    static const char* codeName(int code);

private:
    int m_code;
    char* m_message; // owned, allocated by the engine's formatter
};

} // namespace morvia
