#pragma once
// The escaped blob text in which cabinets store picture and attachment bytes:
// a NUL-terminated text without NUL and apostrophe bytes, so it can stand
// inside an SQL string literal. Byte 0 is an offset e; every raw byte b is
// written as (b - e) mod 256, with the values 0, 1 and 39 escaped as
// 0x01 0x01, 0x01 0x02 and 0x01 0x03. The offset is chosen to need the fewest
// escapes. Encoding and decoding run in place in one buffer.
// Belongs to the thread that made it; failures throw CppSQLite3Exception.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace morvia {

class CppSQLite3BlobText
{
public:
    CppSQLite3BlobText() = default;
    CppSQLite3BlobText(const CppSQLite3BlobText&) = delete;
    CppSQLite3BlobText& operator=(const CppSQLite3BlobText&) = delete;
    ~CppSQLite3BlobText();

    // Frees any buffer and allocates one that holds n raw bytes and their
    // worst-case escaped form; the caller fills the first n bytes.
    unsigned char* reserve(int64_t n);
    // Counts bytes the caller has just written into the reserved buffer (in
    // order, while they are still in the processor's cache); once all n are
    // counted, text() needs no counting pass of its own.
    void countRaw(const unsigned char* bytes, int64_t n);
    void setRaw(const void* bytes, int64_t n);
    void setText(const char* text);
    void setText(std::string_view text);

    // Escaped form (encodes in place when raw bytes are held).
    const char* text();
    int64_t textLength();
    // Raw bytes (decodes in place when text is held; throws "Cannot decode binary").
    const unsigned char* raw();
    int64_t rawLength();
    void reset();

private:
    unsigned char* m_buffer = nullptr;
    int64_t m_rawLength = 0;
    int64_t m_bufferLength = 0;
    int64_t m_textLength = 0;
    bool m_holdsText = false;
    std::unique_ptr<uint64_t[]> m_histogram; // counted by setRaw() or countRaw()
    int64_t m_counted = 0;                   // raw bytes in m_histogram
};

// Stateless forms for callers that hold their own buffers.
std::string encodeBlobText(std::string_view raw);
// Returns false on a malformed escape. Decoding stops at a NUL byte.
bool decodeBlobText(std::string_view text, std::string& raw);

// Decoding of escaped blob text that arrives in pieces (read from the cabinet
// a slice at a time): the state carries the offset byte and an escape that a
// piece boundary splits. Decoding stops at a NUL byte, as above.
struct BlobTextDecodeState
{
    enum class Phase { Offset, Body, Escape, Ended };
    Phase phase = Phase::Offset;
    unsigned char offset = 0;
    // A text may stop here: not inside an escape.
    bool complete() const { return phase != Phase::Escape; }
};
// Decodes the next n bytes of text into out, which has room for n bytes (no
// piece decodes to more bytes than it holds); with out null, only counts and
// checks. Returns the bytes produced, or -1 on a malformed escape.
int64_t decodeBlobTextPiece(BlobTextDecodeState& state, const unsigned char* text, size_t n, unsigned char* out);

} // namespace morvia
