/*
 * Converts between UTF-8, GB18030 and the 7-bit character-reference form, and adds small string
 * helpers built on the same decoding. GB18030 conversion goes first through tables of the two-byte
 * characters, built once from iconv on first use. Four-byte sequences and anything the tables lack
 * fall back to a per-thread iconv handle, so both directions agree with the iconv-only functions.
 * The reference form copies 7-bit runs found eight bytes at a time and writes each other code
 * point as an upper-case hex reference; charRefsLength walks the text the same way to predict that
 * length. nextCodePoint and appendUtf8 are the UTF-8 decoder and encoder the rest relies on, and
 * gbkContains walks GB18030 text by character length so that matches start on character
 * boundaries.
 */
#include "core/text/Encoding.h"

#include "core/text/Number.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iconv.h>

#include <vector>

namespace morvia {
namespace {

// iconv descriptors are not thread-safe, and opening one costs more than most
// conversions, so every thread keeps its own pair.
class IconvHandle
{
public:
    // iconv_open returns (iconv_t)-1 on failure; the handle keeps that value, valid() reports it,
    // and the destructor then skips iconv_close.
    IconvHandle(const char* to, const char* from)
        : m_cd(iconv_open(to, from))
    {
    }
    ~IconvHandle()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    iconv_t get() const { return m_cd; }
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

private:
    iconv_t m_cd;
};

// The UTF-8 bytes of U+FFFD, written for each input byte that cannot be converted to UTF-8.
constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";
constexpr std::string_view kGbReplacement = "\x84\x31\xA4\x37"; // U+FFFD in GB18030

// Converts with iconv; each input byte iconv refuses is replaced and skipped.
std::string convert(IconvHandle& h, std::string_view in, std::string_view replacement)
{
    std::string out;
    if (!h.valid()) {
        // Without a converter the bytes are passed on; never expected on glibc.
        out.assign(in);
        return out;
    }
    // A call with null buffers resets the converter's shift state, which may be left over from an
    // earlier call on this thread's handle.
    iconv(h.get(), nullptr, nullptr, nullptr, nullptr);
    // Twice the input plus slack is only a first guess; E2BIG below doubles the buffer as often as
    // needed.
    out.resize(in.size() * 2 + 16);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    size_t outPos = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + outPos;
        size_t outLeft = out.size() - outPos;
        size_t rc = iconv(h.get(), &inPtr, &inLeft, &outPtr, &outLeft);
        // iconv moves outPtr past what it wrote even when it fails, so outPos is recomputed after
        // every call.
        outPos = static_cast<size_t>(outPtr - out.data());
        // A result other than -1 means all remaining input was converted.
        if (rc != static_cast<size_t>(-1))
            break;
        // The output buffer is full: it grows and the call is retried, and inPtr already points at
        // the unconverted rest.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ or EINVAL (truncated sequence at the end): replace one byte.
        if (out.size() - outPos < replacement.size())
            out.resize(out.size() * 2 + replacement.size());
        std::memcpy(out.data() + outPos, replacement.data(), replacement.size());
        outPos += replacement.size();
        // Skipping exactly one byte and resetting the state lets conversion resume at the next
        // byte; a lone 0xFF in GB18030 input becomes one U+FFFD and the bytes after it convert
        // normally.
        ++inPtr;
        --inLeft;
        iconv(h.get(), nullptr, nullptr, nullptr, nullptr);
    }
    // Trims the unused tail of the working buffer.
    out.resize(outPos);
    return out;
}

} // namespace

bool isAscii(std::string_view text)
{
    // Bytes are read as unsigned so that 0x80..0xFF are caught even where plain char is signed.
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

namespace {

// Two-byte GB18030 (GBK) characters convert through tables built once from
// iconv, which is far quicker than a conversion call per column; four-byte
// sequences and anything odd still go through iconv.
struct GbTables
{
    // Trail bytes run from 0x40 to 0xFE, 191 values, so a code's slot is (lead - 0x81) * 191 +
    // (trail - 0x40); the slot for trail 0x7F stays zero.
    static constexpr int kTrails = 0xFF - 0x40; // trail bytes 0x40..0xFE
    // Zero marks a code without a single-unit character, which sends gbkToUtf8 to iconv for that
    // pair.
    char16_t decode[126 * kTrails] = {};        // lead 0x81..0xFE
    // Zero marks a code point without a two-byte code; otherwise the entry holds lead and trail,
    // so lead 0xD6 with trail 0xD0 is stored as 0xD6D0.
    uint16_t encode[65536] = {};                // code point -> lead << 8 | trail

    GbTables()
    {
        // If iconv cannot be opened, every entry stays zero and each non-ASCII character takes the
        // slower per-character path.
        IconvHandle h("UTF-16LE", "GB18030");
        if (!h.valid())
            return;
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                // 0x7F is never a trail byte in GB18030.
                if (trail == 0x7F)
                    continue;
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                unsigned char out[8];
                char* ip = in;
                char* op = reinterpret_cast<char*>(out);
                size_t il = 2, ol = sizeof out;
                // A reset before each pair keeps a failed pair from leaving state behind for the
                // next one.
                iconv(h.get(), nullptr, nullptr, nullptr, nullptr);
                // A pair is kept only when it gives exactly one UTF-16 unit, two bytes of output;
                // pairs that fail or give a surrogate pair are left to iconv at run time.
                if (iconv(h.get(), &ip, &il, &op, &ol) == static_cast<size_t>(-1) || ol != sizeof out - 2)
                    continue;
                char16_t cp = static_cast<char16_t>(out[0] | (out[1] << 8));
                // A zero code point would be indistinguishable from the empty marker, and the
                // decoders copy bytes below 0x80 themselves; lone surrogates are refused as well.
                if (cp < 0x80 || (cp >= 0xD800 && cp <= 0xDFFF))
                    continue;
                decode[(lead - 0x81) * kTrails + (trail - 0x40)] = cp;
                // When several codes give the same code point, the first in lead-then-trail order
                // is the one used for encoding.
                if (!encode[cp])
                    encode[cp] = static_cast<uint16_t>(lead << 8 | trail);
            }
    }
};

const GbTables& gbTables()
{
    // A function-local static is initialized only once even under concurrent first calls; the
    // tables live on the heap and are never destroyed, so they remain usable during program exit.
    static const GbTables* tables = new GbTables;
    return *tables;
}

} // namespace

std::string gbkToUtf8Iconv(std::string_view gb)
{
    // thread_local gives each thread its own converter, opened on that thread's first call and
    // closed when the thread ends.
    thread_local IconvHandle h("UTF-8", "GB18030");
    return convert(h, gb, kUtf8Replacement);
}

std::string utf8ToGbkIconv(std::string_view utf8)
{
    thread_local IconvHandle h("GB18030", "UTF-8");
    return convert(h, utf8, kGbReplacement);
}

namespace {

// Converts one GB18030 sequence with iconv; appends it and returns true when
// it is exactly one valid character.
bool appendOneCharacter(std::string& out, std::string_view sequence)
{
    // The call fails when iconv gives nothing, only the replacement, or more than one code point,
    // so the caller can try the four-byte form or emit one replacement.
    const std::string utf8 = gbkToUtf8Iconv(sequence);
    size_t end = 0;
    // The comma expression decodes the first code point and then checks that it used up the whole
    // result.
    if (utf8.empty() || utf8 == kUtf8Replacement || (nextCodePoint(utf8, end), end != utf8.size()))
        return false;
    out += utf8;
    return true;
}

} // namespace

std::string gbkToUtf8(std::string_view gb)
{
    // ASCII bytes are the same in both encodings, so pure ASCII is copied without touching the
    // tables.
    if (isAscii(gb))
        return std::string(gb);
    const GbTables& t = gbTables();
    std::string out;
    // Half again the input size is reserved: a two-byte code for a character from U+0800 to U+FFFF
    // becomes three UTF-8 bytes.
    out.reserve(gb.size() + gb.size() / 2);
    size_t i = 0;
    while (i < gb.size()) {
        unsigned char c = static_cast<unsigned char>(gb[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // A lead byte needs at least one byte after it; a lead at the very end falls through to a
        // single replacement.
        if (c >= 0x81 && c <= 0xFE && i + 1 < gb.size()) {
            unsigned char d = static_cast<unsigned char>(gb[i + 1]);
            if (d >= 0x40 && d <= 0xFE && d != 0x7F) {
                char16_t cp = t.decode[(c - 0x81) * GbTables::kTrails + (d - 0x40)];
                // A zero entry means the pair failed in iconv when the tables were built, or it
                // maps outside the single-unit range.
                if (cp) {
                    appendUtf8(out, cp);
                    i += 2;
                    continue;
                }
                // A few two-byte codes name characters beyond the BMP.
                if (appendOneCharacter(out, gb.substr(i, 2))) {
                    i += 2;
                    continue;
                }
            }
            // The four-byte form is a lead, a digit 0x30..0x39, another byte 0x81..0xFE and
            // another digit; 0x81 0x30 0x81 0x30 has that shape and goes to iconv.
            if (d >= 0x30 && d <= 0x39 && i + 3 < gb.size() && static_cast<unsigned char>(gb[i + 2]) >= 0x81
                && static_cast<unsigned char>(gb[i + 2]) <= 0xFE && gb[i + 3] >= 0x30 && gb[i + 3] <= 0x39) {
                if (appendOneCharacter(out, gb.substr(i, 4))) {
                    i += 4;
                    continue;
                }
            }
        }
        // Anything else costs one byte and one U+FFFD, and scanning resumes at the next byte,
        // which may start a valid character.
        out.append(kUtf8Replacement);
        ++i;
    }
    return out;
}

std::string utf8ToGbk(std::string_view utf8)
{
    if (isAscii(utf8))
        return std::string(utf8);
    const GbTables& t = gbTables();
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        size_t start = i;
        // nextCodePoint moves i past the whole sequence, or by one byte on invalid input.
        char32_t cp = nextCodePoint(utf8, i);
        // A table hit is a BMP character with a two-byte code, written lead byte first.
        if (cp < 0x10000 && t.encode[cp]) {
            out.push_back(static_cast<char>(t.encode[cp] >> 8));
            out.push_back(static_cast<char>(t.encode[cp] & 0xFF));
            continue;
        }
        // A U+FFFD the decoder made from bad bytes is told apart from a real one by how many bytes
        // it used: only the three-byte sequence EF BF BD is the real character, and that one goes
        // on to iconv.
        if (cp == 0xFFFD && !(i - start == 3 && utf8.substr(start, 3) == kUtf8Replacement)) {
            out.append(kGbReplacement); // invalid UTF-8 input
            continue;
        }
        // Remaining characters, beyond the BMP or without a two-byte code, are converted one at a
        // time through iconv, which gives the four-byte form.
        out += utf8ToGbkIconv(utf8.substr(start, i - start));
    }
    return out;
}

char32_t nextCodePoint(std::string_view s, size_t& pos)
{
    // pos must be below s.size(), because the first byte is read without a check.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = byte(pos);
    if (c < 0x80) {
        ++pos;
        return c;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The lead's high bits give the length and the payload bits: 110xxxxx for two bytes, 1110xxxx
    // for three, 11110xxx for four. min is the smallest code point that length may carry.
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        ++pos;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text yields one replacement for its lead byte.
    if (pos + len > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i < len; ++i) {
        unsigned char t = byte(pos + i);
        // Each following byte must be 10xxxxxx and adds six payload bits; E4 B8 AD gives 0x4 << 12
        // | 0x38 << 6 | 0x2D = 0x4E2D.
        if ((t & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (t & 0x3F);
    }
    // Overlong forms (C0 80 gives 0, below min 0x80), values past U+10FFFF and surrogates are
    // refused; on every failure pos moves by one byte only, so the caller resynchronizes on the
    // next byte.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += len;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
    // Values that cannot be encoded become U+FFFD, so every branch below writes a valid UTF-8
    // sequence.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    // The length follows the code point's size: one byte below 0x80, two below 0x800, three below
    // 0x10000, else four; 0x4E2D gives E4 B8 AD.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

// The end of the run of bytes 1..126 that starts at pos: the bytes that pass
// into the 7-bit form as they are. Eight bytes at a time.
size_t sevenBitRunEnd(const char* s, size_t pos, size_t n)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    while (pos + 8 <= n) {
        uint64_t w;
        // memcpy loads the eight bytes as one word without an unaligned or aliasing read.
        std::memcpy(&w, s + pos, 8);
        // ones * 0x7F repeats 0x7F in every byte, so the XOR turns exactly the 0x7F bytes into
        // zero bytes for the zero-byte test.
        const uint64_t del = w ^ (ones * 0x7F); // 0x7F becomes a zero byte
        // A high bit, a zero byte or a 0x7F byte anywhere in the word.
        if (((w | ((w - ones) & ~w) | ((del - ones) & ~del)) & highs) != 0)
            break;
        pos += 8;
    }
    // Bytes after the last whole word, and the word that held a stopping byte, are checked one at
    // a time.
    while (pos < n) {
        const unsigned char c = static_cast<unsigned char>(s[pos]);
        if (c == 0 || c > 126)
            break;
        ++pos;
    }
    return pos;
}

} // namespace

bool isPlainSevenBit(std::string_view text)
{
    // A byte 0, or 127 and above, ends the run early, so reaching the end means every byte is from
    // 1 to 126.
    return sevenBitRunEnd(text.data(), 0, text.size()) == text.size();
}

void appendCharRefs(std::string& out, std::string_view utf8)
{
    static const char hex[] = "0123456789ABCDEF";
    // The input size is a lower bound, because references only make the output longer.
    out.reserve(out.size() + utf8.size());
    const char* s = utf8.data();
    size_t pos = 0;
    const size_t n = utf8.size();
    while (pos < n) {
        // Copy runs of 7-bit text in one go; they are the bulk of every page.
        const size_t run = sevenBitRunEnd(s, pos, n);
        out.append(s + pos, run - pos);
        pos = run;
        // A NUL ends conversion, so nothing after the first NUL is written.
        if (pos >= n || s[pos] == '\0')
            break;
        // A stretch of references (Chinese text is mostly that), gathered in
        // a small buffer rather than appended one by one.
        char buf[512];
        size_t k = 0;
        // k + 16 leaves room for one more reference, which takes at most ten bytes ("&#x", six
        // digits, ";"); when the buffer is nearly full it is flushed and the outer loop carries
        // on.
        while (pos < n && k + 16 <= sizeof buf) {
            const unsigned char c = static_cast<unsigned char>(s[pos]);
            // Bytes 0 to 126 go back to the run-copying loop above.
            if (c < 127)
                break;
            // Three-byte characters whose second byte has no further rule
            // (Chinese among them): decoded and written straight away.
            if (c >= 0xE1 && c != 0xED && c <= 0xEF && pos + 2 < n) {
                const unsigned char c1 = static_cast<unsigned char>(s[pos + 1]);
                const unsigned char c2 = static_cast<unsigned char>(s[pos + 2]);
                if ((c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80) {
                    // The four hex digits are the code point's nibbles taken straight from the
                    // payload bits; E4 B8 AD gives 4, E, 2, D, written as "&#x4E2D;".
                    const char ref[8] = {'&',
                                         '#',
                                         'x',
                                         hex[c & 0x0F],
                                         hex[(c1 >> 2) & 0x0F],
                                         hex[(c1 & 0x03) << 2 | (c2 >> 4 & 0x03)],
                                         hex[c2 & 0x0F],
                                         ';'};
                    std::memcpy(buf + k, ref, 8);
                    k += 8;
                    pos += 3;
                    continue;
                }
            }
            // 0x7F is a single byte but is still written as a reference, "&#x007F;".
            char32_t cp = 0x7F;
            if (c == 127)
                ++pos;
            else
                cp = nextCodePoint(utf8, pos);
            // A reference has at least four digits, five above U+FFFF and six above U+FFFFF, so
            // U+1F600 becomes "&#x1F600;".
            const int digits = cp > 0xFFFFF ? 6 : cp > 0xFFFF ? 5 : 4;
            buf[k++] = '&';
            buf[k++] = '#';
            buf[k++] = 'x';
            for (int d = digits - 1; d >= 0; --d)
                buf[k++] = hex[(cp >> (4 * d)) & 0xF];
            buf[k++] = ';';
        }
        out.append(buf, k);
    }
}

size_t charRefsLength(std::string_view utf8)
{
    size_t length = 0;
    size_t pos = 0;
    while (pos < utf8.size()) {
        const size_t run = sevenBitRunEnd(utf8.data(), pos, utf8.size());
        length += run - pos;
        pos = run;
        if (pos == utf8.size())
            break;
        const unsigned char c = static_cast<unsigned char>(utf8[pos]);
        // It stops at NUL as appendCharRefs does, so the count matches what that function writes.
        if (c == 0)
            break;
        if (c == 127) {
            // 8 is the length of "&#x007F;".
            length += 8;
            ++pos;
            continue;
        }
        // Invalid bytes decode as U+FFFD one byte at a time and count 8 each, matching how
        // appendCharRefs writes them.
        const char32_t cp = nextCodePoint(utf8, pos);
        length += 4 + (cp > 0xFFFFF ? 6 : cp > 0xFFFF ? 5 : 4); // "&#x", the digits, ";"
    }
    return length;
}

std::string toCharRefs(std::string_view utf8)
{
    std::string out;
    appendCharRefs(out, utf8);
    return out;
}

std::string fromCharRefs(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        // Only "&#" starts a reference; named entities pass through untouched.
        size_t amp = s.find("&#", i);
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, amp - i));
        size_t p = amp + 2;
        bool hexForm = p < s.size() && (s[p] == 'x' || s[p] == 'X');
        if (hexForm)
            ++p;
        char32_t cp = 0;
        size_t digits = 0;
        // Eight digits at most keep cp within char32_t, since 0xFFFFFFFF and 99999999 both fit;
        // values past U+10FFFF become U+FFFD in appendUtf8.
        while (p < s.size() && digits < 8) {
            const int v = hexDigitValue(s[p]);
            // The decimal form accepts only 0..9, so "&#12a;" is not a reference.
            if (v < 0 || (!hexForm && v > 9))
                break;
            cp = cp * (hexForm ? 16 : 10) + static_cast<char32_t>(v);
            ++digits;
            ++p;
        }
        // With no digits, more than eight, or no ';' right after them, the "&#" is kept and
        // scanning resumes just after it, so the text that follows is copied unchanged.
        if (digits == 0 || p >= s.size() || s[p] != ';') {
            out.append("&#");
            i = amp + 2;
            continue;
        }
        // "&#20013;" gives 20013 = 0x4E2D, written as three UTF-8 bytes.
        appendUtf8(out, cp);
        i = p + 1;
    }
    return out;
}

void cutAtPlaceholders(std::string_view text, std::span<const std::string_view> placeholders,
                       const std::function<void(std::string_view literal, int placeholder)>& part)
{
    // next[j] caches the first position of placeholder j at or after the current point, or npos
    // once it no longer occurs, so a placeholder is searched again only after it has been passed.
    std::vector<size_t> next;
    for (std::string_view p : placeholders)
        next.push_back(text.find(p));
    size_t i = 0;
    while (true) {
        size_t k = 0;
        // The earliest occurrence wins; on a tie the lower index wins, because only a strictly
        // smaller position replaces k.
        for (size_t j = 1; j < next.size(); ++j)
            if (next[j] < next[k])
                k = j;
        // With no placeholders, or none left, the rest of the text goes out as the last part with
        // -1.
        if (next.empty() || next[k] == std::string_view::npos) {
            part(text.substr(i), -1);
            return;
        }
        part(text.substr(i, next[k] - i), static_cast<int>(k));
        i = next[k] + placeholders[k].size();
        // Only positions now behind i are searched again, starting from i, so occurrences that
        // overlapped the one just taken are skipped. "a{x}b{y}" with {x} and {y} gives
        // part("a",0), part("b",1), part("",-1).
        for (size_t j = 0; j < next.size(); ++j)
            if (next[j] != std::string_view::npos && next[j] < i)
                next[j] = text.find(placeholders[j], i);
    }
}

std::string replaceEach(std::string_view text,
                        std::initializer_list<std::pair<std::string_view, std::string_view>> slots)
{
    std::string out;
    // 256 bytes beyond the template are reserved for the inserted values.
    out.reserve(text.size() + 256);
    std::vector<std::string_view> names;
    for (const auto& s : slots)
        names.push_back(s.first);
    // k indexes the slots in the order given, which is the order of names.
    cutAtPlaceholders(text, names, [&](std::string_view literal, int k) {
        out.append(literal);
        if (k >= 0)
            out.append((slots.begin() + k)->second);
    });
    return out;
}

std::string_view trimmed(std::string_view text, std::string_view characters)
{
    const size_t first = text.find_first_not_of(characters);
    // When every character is trimmed, or the text is empty, the result is an empty view that does
    // not point into text.
    if (first == std::string_view::npos)
        return std::string_view();
    const size_t last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    // An empty pattern would match at every position without moving forward, so the text comes
    // back unchanged.
    if (from.empty())
        return std::string(text);
    out.reserve(text.size());
    size_t i = 0;
    while (true) {
        // glibc's memmem is a two-way search: no quadratic worst case, and far
        // quicker than find() for placeholders that start with a common '<'.
        const void* at =
            i <= text.size() ? memmem(text.data() + i, text.size() - i, from.data(), from.size()) : nullptr;
        if (!at) {
            out.append(text.substr(i));
            break;
        }
        size_t hit = static_cast<size_t>(static_cast<const char*>(at) - text.data());
        out.append(text.substr(i, hit - i));
        out.append(to);
        // Searching resumes after the match, so the replacement text is never searched and matches
        // never overlap; "aaa" with "aa" -> "b" gives "ba".
        i = hit + from.size();
    }
    return out;
}

namespace {

// Length of the GB18030 character starting at text[pos]: 1 for ASCII and for a
// byte that cannot start a character, 4 for a four-byte sequence, else 2.
size_t gbCharLength(std::string_view text, size_t pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    // 0x80 and 0xFF cannot lead a multi-byte character and count as one byte; a lead as the last
    // byte also counts as one.
    if (lead < 0x81 || lead == 0xFF || pos + 1 >= text.size())
        return 1;
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    // A digit as the second byte marks the four-byte form, which counts as one byte when fewer
    // than three bytes follow the lead. Any other second byte is taken as a two-byte trail without
    // further check, since this length only decides where characters start.
    if (second >= 0x30 && second <= 0x39)
        return pos + 3 < text.size() ? 4 : 1;
    return 2;
}

char foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool matchesAt(std::string_view text, size_t pos, std::string_view needle)
{
    size_t j = 0;
    while (j < needle.size()) {
        if (pos >= text.size())
            return false;
        const size_t n = gbCharLength(text, pos);
        // Both sides must have a character of the same length at this point, so a needle character
        // never lines up with part of a longer one.
        if (n != gbCharLength(needle, j))
            return false;
        if (n == 1) {
            // Only one-byte characters fold case; bytes inside multi-byte characters compare
            // exactly, so a trail byte 0x41 never matches 'a'.
            if (foldAscii(text[pos]) != foldAscii(needle[j]))
                return false;
        } else if (text.substr(pos, n) != needle.substr(j, n)) {
            return false;
        }
        pos += n;
        j += n;
    }
    return true;
}

} // namespace

bool gbkContains(std::string_view haystack, std::string_view needle)
{
    if (needle.empty())
        return true;
    // Each start moves forward by a whole character, so a match can begin only on a character
    // boundary, and the loop ends once fewer bytes remain than the needle has.
    for (size_t pos = 0; pos + needle.size() <= haystack.size(); pos += gbCharLength(haystack, pos))
        if (matchesAt(haystack, pos, needle))
            return true;
    return false;
}

} // namespace morvia
