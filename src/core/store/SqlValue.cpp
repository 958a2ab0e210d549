/*
 * Builds the three text-like kinds of value: program text converted here with utf8ToGbk, raw bytes
 * copied unchanged, or a borrowed view.
 */
#include "core/store/SqlValue.h"

#include "core/text/Encoding.h"

namespace morvia {

SqlValue SqlValue::text(std::string_view utf8)
{
    SqlValue v;
    v.m_kind = Kind::Text;
    v.m_text = utf8ToGbk(utf8);
    return v;
}

SqlValue SqlValue::raw(std::string_view bytes)
{
    SqlValue v;
    v.m_kind = Kind::Text;
    v.m_text.assign(bytes);
    return v;
}

SqlValue SqlValue::borrowed(std::string_view bytes)
{
    SqlValue v;
    v.m_kind = Kind::Borrowed;
    // Only the caller's pointer and length are kept; m_text stays empty.
    v.m_view = bytes;
    return v;
}

} // namespace morvia
