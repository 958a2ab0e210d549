/*
 * Tests a scheme that turns any bytes into text free of NUL and apostrophe, and back. One offset
 * byte comes first, then each byte minus that offset, with the three values that would clash
 * escaped by a 0x01 prefix. The CppSQLite3BlobText object (raw in, text out, text in, raw out, and
 * in-place encoding through reserve), the free encodeBlobText and decodeBlobText functions, and
 * the piecewise decodeBlobTextPiece with its BlobTextDecodeState are all compared with
 * plainEncode, a direct reference version, and with one another. Decoding in pieces, with or
 * without an output buffer, must match the whole decode at every cut. Malformed escapes make the
 * object throw "Cannot decode binary" and the free or piecewise decoders report failure.
 */
#include "core/store/CppSQLite3BlobText.h"
#include "core/store/CppSQLite3Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace morvia;

namespace {

// Encodes through the object: setRaw takes the bytes and text and textLength give the encoded
// form.
std::string encode(const std::string& raw)
{
    CppSQLite3BlobText b;
    b.setRaw(raw.data(), static_cast<int64_t>(raw.size()));
    return std::string(b.text(), static_cast<size_t>(b.textLength()));
}

// Decodes through the object. raw() decodes on demand and throws CppSQLite3Exception on malformed
// text.
std::string decode(const std::string& text)
{
    CppSQLite3BlobText b;
    b.setText(text);
    const unsigned char* p = b.raw();
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(b.rawLength()));
}

// The format written out plainly: the offset e (1..255, never 39) that needs
// the fewest escapes, the first of equals; each byte as (b - e) mod 256, with
// 0, 1 and 39 written as 0x01 0x01, 0x01 0x02 and 0x01 0x03.
std::string plainEncode(const std::string& raw)
{
    // Empty input has its own encoding, "x".
    if (raw.empty())
        return "x";
    // The cost of an offset depends only on how often each byte value occurs, so a 256-entry
    // histogram is enough.
    uint64_t count[256] = {};
    for (unsigned char c : raw)
        ++count[c];
    int best = 1;
    // No cost can exceed raw.size(), so the first offset tried always beats this start, and the
    // strict < keeps the first of equal offsets.
    uint64_t bestCost = raw.size() + 1;
    for (int e = 1; e < 256; ++e) {
        if (e == 39)
            continue;
        // A byte c needs an escape when c - e is 0, 1 or 39, that is when c is e, e+1 or e+39
        // modulo 256. For all-zero input and e = 1 none of these occur, so the cost is 0.
        const uint64_t cost = count[e] + count[(e + 1) & 0xFF] + count[(e + 39) & 0xFF];
        if (cost < bestCost) {
            bestCost = cost;
            best = e;
        }
    }
    std::string text(1, static_cast<char>(best));
    for (unsigned char c : raw) {
        // Unsigned wrap-around: 0 - 1 gives 0xFF.
        const unsigned char x = static_cast<unsigned char>(c - best);
        // 0 is NUL, 1 is the escape marker itself and 39 is the apostrophe, so none may appear
        // bare. Each becomes 0x01 followed by 1, 2 or 3. The offset byte, 1 to 255 and never 39,
        // is also never NUL or apostrophe.
        if (x == 0 || x == 1 || x == 39) {
            text += '\x01';
            text += static_cast<char>(x == 0 ? 1 : x == 1 ? 2 : 3);
        } else {
            text += static_cast<char>(x);
        }
    }
    return text;
}

} // namespace

TEST(BlobText, EmptyInputIsX)
{
    EXPECT_EQ("x", encode(""));
    EXPECT_EQ("", decode("x"));
    EXPECT_EQ("x", encodeBlobText(""));
}

TEST(BlobText, ZeroCostOffsetNeedsNoEscape)
{
    // All zero bytes: offset 1 has cost 0, so nothing is escaped.
    std::string raw(100, '\0');
    // Every byte 0 - 1 = 0xFF, so the text is the offset byte plus 100 bytes of 0xFF.
    std::string text = encode(raw);
    ASSERT_EQ(raw.size() + 1, text.size());
    EXPECT_EQ(1, text[0]);
    EXPECT_EQ(std::string(100, '\xFF'), text.substr(1));
    EXPECT_EQ(raw, decode(text));
}

TEST(BlobText, EveryByteValueOnce)
{
    std::string raw;
    for (int i = 0; i < 256; ++i)
        raw.push_back(static_cast<char>(i));
    // With each value present once, every offset costs exactly 3, so the first, 1, wins. The three
    // escapes add one byte each: 256 + 3 + 1 = 260.
    std::string text = encode(raw);
    EXPECT_EQ(1, text[0]);
    EXPECT_EQ(256u + 3 + 1, text.size());
    EXPECT_EQ(std::string::npos, text.find('\0'));
    EXPECT_EQ(std::string::npos, text.find('\''));
    EXPECT_EQ(raw, decode(text));
    EXPECT_EQ(text, encodeBlobText(raw));
}

TEST(BlobText, MalformedEscapeThrows)
{
    CppSQLite3BlobText b;
    // Escape code 4 is none of 1, 2 or 3, so decoding must fail.
    b.setText(std::string("\x05"
                          "ab\x01\x04",
                          5));
    try {
        b.raw();
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_EQ(CPPSQLITE_ERROR, e.code());
        EXPECT_STREQ("CPPSQLITE_ERROR[1000]: Cannot decode binary", e.message());
    }
    std::string out;
    // The free decoder reports the same faults by returning false instead of throwing, including
    // an escape marker with nothing after it.
    EXPECT_FALSE(decodeBlobText(std::string("\x05\x01\x04", 3), out));
    EXPECT_FALSE(decodeBlobText(std::string("\x05\x01", 2), out)); // escape cut off
}

TEST(BlobText, RandomRoundTripOverSizes)
{
    std::mt19937 rng(1234);
    std::vector<size_t> sizes;
    // Every size up to 300, then sizes growing about 1.5 times from 512 to 64 KiB, with 64 KiB
    // itself added.
    for (size_t n = 0; n <= 300; ++n)
        sizes.push_back(n);
    for (size_t n = 512; n <= 64 * 1024; n = n * 3 / 2 + 7)
        sizes.push_back(n);
    sizes.push_back(64 * 1024);
    for (size_t n : sizes) {
        // Skewed byte distributions force escapes; uniform ones rarely do.
        std::uniform_int_distribution<int> range(0, n % 3 == 0 ? 3 : 255);
        std::string raw(n, '\0');
        for (auto& c : raw)
            c = static_cast<char>(range(rng));
        std::string text = encode(raw);
        ASSERT_EQ(std::string::npos, text.find('\0')) << n;
        ASSERT_EQ(std::string::npos, text.find('\'')) << n;
        ASSERT_EQ(text, encodeBlobText(raw)) << n;
        ASSERT_EQ(raw, decode(text)) << n;
        std::string out;
        ASSERT_TRUE(decodeBlobText(text, out));
        ASSERT_EQ(raw, out) << n;
    }
}

TEST(BlobText, InPlaceAndStraightEncodingsAgree)
{
    // The same text whether the bytes are encoded where they lie or taken
    // from the caller's buffer.
    std::mt19937 rng(99);
    // Sizes on either side of 16 and 48 and a large one. Odd sizes draw only values 0 to 40, where
    // the escaped values are common.
    for (size_t n : {size_t(1), size_t(15), size_t(16), size_t(47), size_t(48), size_t(1000), size_t(70000)}) {
        std::uniform_int_distribution<int> range(0, n % 2 ? 40 : 255);
        std::string raw(n, '\0');
        for (auto& c : raw)
            c = static_cast<char>(range(rng));
        CppSQLite3BlobText inPlace;
        // reserve hands out space for n raw bytes that are then encoded where they lie, which must
        // give the same text as encoding from a separate buffer.
        std::memcpy(inPlace.reserve(static_cast<int64_t>(n)), raw.data(), n);
        const std::string a(inPlace.text(), static_cast<size_t>(inPlace.textLength()));
        EXPECT_EQ(a, encode(raw)) << n;
        EXPECT_EQ(a, encodeBlobText(raw)) << n;
    }
}

TEST(BlobText, EveryEncoderWritesThePlainForm)
{
    // Escapes bunched at one end are where the wide encoders could step on
    // bytes not yet read (in place) or miscount the output; large inputs are
    // counted another way than small ones.
    std::mt19937 rng(7);
    auto bytes = [&](size_t n, int top) {
        std::uniform_int_distribution<int> range(0, top);
        std::string s(n, '\0');
        for (auto& c : s)
            c = static_cast<char>(range(rng));
        return s;
    };
    std::vector<std::string> inputs;
    for (size_t n = 0; n <= 130; ++n) {
        // Values 0 to 2 put almost every byte in need of escape for offsets near 0, and the plain
        // runs of 'a' put the dense part at one end or the other.
        inputs.push_back(bytes(n, 2));                       // almost all escaped
        inputs.push_back(std::string(n, 'a') + bytes(n, 2)); // plain, then dense
        inputs.push_back(bytes(n, 2) + std::string(n, 'a')); // dense, then plain
        inputs.push_back(std::string(n, '\'') + bytes(n, 255));
    }
    // 600 KiB inputs, one uniform and one skewed with a run of NULs at the end.
    inputs.push_back(bytes(600 * 1024, 255));
    inputs.push_back(bytes(600 * 1024, 40) + std::string(3000, '\0'));
    for (const std::string& raw : inputs) {
        const std::string expected = plainEncode(raw);
        ASSERT_EQ(expected, encodeBlobText(raw)) << raw.size();
        ASSERT_EQ(expected, encode(raw)) << raw.size();
        CppSQLite3BlobText inPlace;
        // Nothing is reserved for empty input, so the untouched object must still give "x".
        if (!raw.empty())
            std::memcpy(inPlace.reserve(static_cast<int64_t>(raw.size())), raw.data(), raw.size());
        ASSERT_EQ(expected, std::string(inPlace.text(), static_cast<size_t>(inPlace.textLength()))) << raw.size();
        ASSERT_EQ(raw, decode(expected)) << raw.size();
    }
}

TEST(BlobText, PiecesDecodeAsTheWhole)
{
    std::mt19937 rng(7);
    std::string escapes(3000, '\0');
    for (auto& c : escapes)
        c = static_cast<char>(std::uniform_int_distribution<int>(0, 40)(rng));
    struct
    {
        std::string text;
        bool ok;
    } cases[] = {
        {encodeBlobText(escapes), true},
        {encodeBlobText(std::string(100, '\0')), true},
        {"x", true},
        {std::string("\x05"
                     "abc\x01\x02"
                     "de\0zz",
                     11),
         true}, // a NUL ends the text
        {std::string("\x05"
                     "ab\x01\x04"
                     "cd",
                     7),
         false},
        {std::string("\x05"
                     "ab\x01",
                     4),
         false}, // ends inside an escape
        {"\x05" + std::string(40, 'a') + std::string(1, '\0') + "zz", true},
        {"\x05" + std::string(40, 'a') + "\x01\x04" + std::string(40, 'a'), false},
    };
    for (const auto& c : cases) {
        std::string whole;
        ASSERT_EQ(c.ok, decodeBlobText(c.text, whole));
        // Cuts of every kind: one byte, so an escape marker and its code fall into separate
        // pieces, small odd sizes, and one piece larger than any text.
        for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(16), size_t(17), size_t(33), size_t(4096)}) {
            BlobTextDecodeState state;
            std::string out;
            bool ok = true;
            // Feeding stops at the first piece that fails.
            for (size_t at = 0; at < c.text.size() && ok; at += piece) {
                const size_t n = std::min(piece, c.text.size() - at);
                std::string part(n, '\0');
                const int64_t got =
                    decodeBlobTextPiece(state, reinterpret_cast<const unsigned char*>(c.text.data() + at), n,
                                        reinterpret_cast<unsigned char*>(part.data()));
                ok = got >= 0;
                if (ok)
                    out.append(part.data(), static_cast<size_t>(got));
            }
            // A text that ends inside an escape is only caught here, since complete() is false
            // while an escape is open.
            ok = ok && state.complete();
            EXPECT_EQ(c.ok, ok) << piece;
            if (c.ok) {
                EXPECT_EQ(whole, out) << piece;
            }
            // Counting only (the length sent before the bytes) agrees.
            BlobTextDecodeState counting;
            int64_t counted = 0;
            bool countOk = true;
            for (size_t at = 0; at < c.text.size() && countOk; at += piece) {
                const int64_t got =
                    decodeBlobTextPiece(counting, reinterpret_cast<const unsigned char*>(c.text.data() + at),
                                        std::min(piece, c.text.size() - at), nullptr);
                countOk = got >= 0;
                // A negative result means failure and must not lower the total.
                counted += std::max<int64_t>(got, 0);
            }
            EXPECT_EQ(c.ok, countOk && counting.complete()) << piece;
            if (c.ok) {
                EXPECT_EQ(static_cast<int64_t>(whole.size()), counted) << piece;
            }
        }
    }
}

namespace {

// Decodes text fed in pieces of the given size.
std::string decodeInPieces(const std::string& text, size_t piece)
{
    // Decoded, and counted only (no output), piece by piece.
    BlobTextDecodeState state;
    BlobTextDecodeState counting;
    std::string out;
    int64_t counted = 0;
    std::vector<unsigned char> buf(piece);
    for (size_t at = 0; at < text.size(); at += piece) {
        const size_t n = std::min(piece, text.size() - at);
        const auto* src = reinterpret_cast<const unsigned char*>(text.data() + at);
        const int64_t got = decodeBlobTextPiece(state, src, n, buf.data());
        const int64_t count = decodeBlobTextPiece(counting, src, n, nullptr);
        EXPECT_EQ(got < 0, count < 0);
        if (got < 0)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot decode binary");
        // No piece decodes to more bytes than it holds, so a buffer of the piece size is enough.
        EXPECT_LE(got, static_cast<int64_t>(n));
        out.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(got));
        counted += count;
    }
    if (!state.complete())
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot decode binary");
    EXPECT_EQ(static_cast<int64_t>(out.size()), counted);
    return out;
}

} // namespace

TEST(BlobTextPieces, PiecesOfAnySizeCarryEscapes)
{
    // Escapes everywhere: runs of the three escaped values and every byte value.
    std::string raw;
    for (int i = 0; i < 256; ++i)
        raw.push_back(static_cast<char>(i));
    // Long runs of each escaped value, then the three together at the end.
    raw += std::string(50, '\0') + std::string(50, '\x01') + std::string(50, '\'') + std::string("\x00\x01'", 3);
    std::mt19937 rng(7);
    for (int i = 0; i < 100000; ++i)
        raw.push_back(static_cast<char>(rng())); // no offset avoids all escapes
    const std::string text = encodeBlobText(raw);
    // More than 1000 escapes are needed, so cuts inside escapes surely happen.
    ASSERT_GT(text.size(), raw.size() + 1000) << "the input should need many escapes";
    for (size_t piece : {1, 2, 3, 4096})
        EXPECT_EQ(raw, decodeInPieces(text, piece)) << "pieces of " << piece;
    // Both "x" and empty text decode to nothing. With empty text no piece is fed, and the state is
    // already complete.
    EXPECT_EQ("", decodeInPieces("x", 1));
    EXPECT_EQ("", decodeInPieces("", 1));
}

TEST(BlobTextPieces, MalformedTextFailsAtAnyCut)
{
    struct
    {
        std::string text;
        const char* why;
    } cases[] = {
        {std::string("\x05"
                     "ab\x01\x04"
                     "cd",
                     7),
         "unknown escape code"},
        {std::string("\x05"
                     "ab\x01",
                     4),
         "escape cut off at the end"},
        {std::string("\x05\x01\x00", 3), "escape followed by the end mark"},
    };
    for (auto& c : cases) {
        for (size_t piece : {1, 2, 3, 4096}) {
            try {
                decodeInPieces(c.text, piece);
                ADD_FAILURE() << c.why << ", pieces of " << piece;
            } catch (const CppSQLite3Exception& e) {
                EXPECT_STREQ("CPPSQLITE_ERROR[1000]: Cannot decode binary", e.message()) << c.why;
            }
        }
    }
    // A NUL ends the text, as in the one-piece decoder; what follows is ignored.
    const std::string cut = std::string("\x01"
                                        "ab",
                                        3)
                            + '\0' + "\x01\x09";
    std::string whole;
    ASSERT_TRUE(decodeBlobText(cut, whole));
    for (size_t piece : {1, 2, 4096})
        EXPECT_EQ(whole, decodeInPieces(cut, piece));
}
