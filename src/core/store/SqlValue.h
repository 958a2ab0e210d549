#pragma once
// A value bound to a statement parameter. Text given as program text (UTF-8) is
// stored in the cabinet's column encoding (GB18030); raw text (7-bit bodies,
// escaped blob text, digests) is stored byte for byte. A borrowed value points
// at the caller's buffer, which must outlive the statement that binds it: the
// engine reads it in place instead of taking a copy (attachments of hundreds
// of megabytes).

#include <cstdint>
#include <string>
#include <string_view>

namespace morvia {

class SqlValue
{
public:
    enum class Kind { Null, Integer, Text, Borrowed };

    SqlValue() = default; // NULL
    SqlValue(int v)
        : m_kind(Kind::Integer)
        , m_int(v)
    {
    }
    SqlValue(int64_t v)
        : m_kind(Kind::Integer)
        , m_int(v)
    {
    }

    // Program text: converted to the cabinet's text encoding when bound.
    static SqlValue text(std::string_view utf8);
    // Bytes stored exactly as given.
    static SqlValue raw(std::string_view bytes);
    // Bytes stored exactly as given, read from the caller's buffer.
    static SqlValue borrowed(std::string_view bytes);

    Kind kind() const { return m_kind; }
    int64_t integer() const { return m_int; }
    // The bytes of a Text or Borrowed value.
    std::string_view bytes() const { return m_kind == Kind::Borrowed ? m_view : std::string_view(m_text); }

private:
    Kind m_kind = Kind::Null;
    int64_t m_int = 0;
    std::string m_text;
    std::string_view m_view;
};

} // namespace morvia
