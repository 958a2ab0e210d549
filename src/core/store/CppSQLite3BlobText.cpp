#include "core/store/CppSQLite3BlobText.h"

#include "core/store/CppSQLite3Exception.h"

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MORVIA_BLOBTEXT_AVX2 1
#endif

namespace morvia {
namespace {

struct Histogram
{
    uint64_t count[256];
};

// Counts of byte pairs for large inputs: half the counter updates of a
// table per byte, which is what bounds counting. The tables (512 KiB) stay
// with the thread, so they are faulted in once, not per value.
constexpr size_t kPairCountingFrom = size_t(512) << 10;

Histogram pairHistogram(const unsigned char* p, size_t n)
{
    thread_local std::unique_ptr<uint32_t[]> tables;
    if (!tables)
        tables = std::make_unique<uint32_t[]>(2 * 65536);
    uint32_t* even = tables.get();
    uint32_t* odd = even + 65536;
    Histogram h{};
    size_t i = 0;
    while (i < n) {
        // Flush before a 32-bit counter could overflow.
        const size_t end = n - i > (size_t(1) << 30) ? i + (size_t(1) << 30) : n;
        for (; i + 8 <= end; i += 8) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            ++even[v & 0xFFFF];
            ++odd[(v >> 16) & 0xFFFF];
            ++even[(v >> 32) & 0xFFFF];
            ++odd[v >> 48];
        }
        for (; i < end; ++i)
            ++h.count[p[i]];
        // Index a + 256 b counts the byte a followed by the byte b.
        for (uint32_t* t : {even, odd}) {
            for (int b = 0; b < 256; ++b) {
                uint32_t* row = t + (b << 8);
                uint64_t sum = 0;
                for (int a = 0; a < 256; ++a) {
                    sum += row[a];
                    h.count[a] += row[a];
                    row[a] = 0;
                }
                h.count[b] += sum;
            }
        }
    }
    return h;
}

// Counts the byte values of p[0..n); with `copy`, also copies them there in
// the same pass (one trip through memory instead of two).
Histogram histogram(const unsigned char* p, size_t n, unsigned char* copy = nullptr)
{
    if (!copy && n >= kPairCountingFrom)
        return pairHistogram(p, n);
    // Eight tables, fed from 64-bit loads, so that runs of equal bytes do not
    // serialise on one counter.
    uint32_t c[8][256] = {};
    Histogram h{};
    size_t i = 0;
    while (i < n) {
        // Flush before a 32-bit counter could overflow.
        const size_t end = n - i > (size_t(1) << 30) ? i + (size_t(1) << 30) : n;
        for (; i + 8 <= end; i += 8) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            if (copy)
                std::memcpy(copy + i, &v, 8);
            ++c[0][v & 0xFF];
            ++c[1][(v >> 8) & 0xFF];
            ++c[2][(v >> 16) & 0xFF];
            ++c[3][(v >> 24) & 0xFF];
            ++c[4][(v >> 32) & 0xFF];
            ++c[5][(v >> 40) & 0xFF];
            ++c[6][(v >> 48) & 0xFF];
            ++c[7][v >> 56];
        }
        for (; i < end; ++i) {
            if (copy)
                copy[i] = p[i];
            ++c[0][p[i]];
        }
        for (int v = 0; v < 256; ++v) {
            uint64_t sum = 0;
            for (auto& table : c) {
                sum += table[v];
                table[v] = 0;
            }
            h.count[v] += sum;
        }
    }
    return h;
}

// The offset with the fewest escapes: the first e (1..255, never 39) whose cost
// is below every earlier one, stopping at the first cost of 0.
unsigned char chooseOffset(const Histogram& h, uint64_t n, uint64_t& cost)
{
    uint64_t best = n;
    unsigned char bestE = 1;
    for (int e = 1; e < 256; ++e) {
        if (e == 39)
            continue;
        uint64_t c = h.count[e] + h.count[(e + 1) & 0xFF] + h.count[(e + 39) & 0xFF];
        if (c < best) {
            best = c;
            bestE = static_cast<unsigned char>(e);
            if (c == 0)
                break;
        }
    }
    cost = best;
    return bestE;
}

inline bool needsEscape(unsigned char x)
{
    return x == 0 || x == 1 || x == 39;
}

inline unsigned char escapeCode(unsigned char x)
{
    return x == 0 ? 1 : x == 1 ? 2 : 3;
}

// The bytes from r on, one at a time, after the wide steps; closes the text.
size_t encodeForwardTail(const unsigned char* src, size_t r, size_t n, unsigned char e, unsigned char* dst, size_t w)
{
    for (; r < n; ++r) {
        const unsigned char x = static_cast<unsigned char>(src[r] - e);
        if (needsEscape(x)) {
            dst[w++] = 1;
            dst[w++] = escapeCode(x);
        } else {
            dst[w++] = x;
        }
    }
    dst[w] = 0;
    return w;
}

// Encodes buf[0..n) in place into buf[0..n+cost+1) plus a NUL. Works from the
// end backwards: the write position never falls below the read position, so
// nothing unread is overwritten. Sixteen bytes at a time with SSE2, which every
// x86-64 processor has; escapes are rare, so most chunks are stored whole.
void encodeInPlaceSse2(unsigned char* buf, size_t n, unsigned char e, uint64_t cost)
{
    const size_t total = n + static_cast<size_t>(cost) + 1;
    buf[total] = 0;
    size_t w = total; // one past the next byte to write
    size_t r = n;     // one past the next byte to read
#if defined(__SSE2__)
    const __m128i vE = _mm_set1_epi8(static_cast<char>(e));
    const __m128i v0 = _mm_setzero_si128();
    const __m128i v1 = _mm_set1_epi8(1);
    const __m128i v39 = _mm_set1_epi8(39);
    while (r >= 16) {
        __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + r - 16)), vE);
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, v0), _mm_cmpeq_epi8(x, v1)), _mm_cmpeq_epi8(x, v39));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + w - 16), x);
            w -= 16;
            r -= 16;
            continue;
        }
        // Copy the plain bytes after the last escape of the chunk, then the escape.
        unsigned high = 31u - static_cast<unsigned>(__builtin_clz(mask));
        alignas(16) unsigned char tmp[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(tmp), x);
        size_t plain = 15 - high;
        w -= plain;
        std::memcpy(buf + w, tmp + high + 1, plain);
        buf[--w] = escapeCode(tmp[high]);
        buf[--w] = 1;
        r = r - 16 + high;
    }
#endif
    while (r > 0) {
        unsigned char x = static_cast<unsigned char>(buf[--r] - e);
        if (needsEscape(x)) {
            buf[--w] = escapeCode(x);
            buf[--w] = 1;
        } else {
            buf[--w] = x;
        }
    }
    buf[0] = e; // w is 1 here
}

// Encodes n raw bytes from src into dst, which holds `room` bytes (at least
// n + cost + 2): the offset byte, the body and a NUL. Front to back in one
// pass, sixteen bytes at a time; a chunk with escapes is written by whole
// 16-byte stores that each later store partly overwrites, so no byte is
// copied twice and there is no per-byte loop for the plain bytes around an
// escape. Returns the length without the NUL.
size_t encodeForwardSse2(const unsigned char* src, size_t n, unsigned char e, unsigned char* dst, size_t room)
{
    dst[0] = e;
    size_t w = 1;
    size_t r = 0;
#if defined(__SSE2__)
    const __m128i vE = _mm_set1_epi8(static_cast<char>(e));
    const __m128i v0 = _mm_setzero_si128();
    const __m128i v1 = _mm_set1_epi8(1);
    const __m128i v39 = _mm_set1_epi8(39);
    // A chunk writes at most 32 bytes past w (16 escapes), and a store may
    // reach 16 past the last byte written: keep 48 bytes of room.
    while (r + 16 <= n && w + 48 <= room) {
        const __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + r)), vE);
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, v0), _mm_cmpeq_epi8(x, v1)), _mm_cmpeq_epi8(x, v39));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w), x);
            w += 16;
            r += 16;
            continue;
        }
        alignas(16) unsigned char tmp[32] = {};
        _mm_store_si128(reinterpret_cast<__m128i*>(tmp), x);
        unsigned i = 0;
        while (mask) {
            const unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
            mask &= mask - 1;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(tmp + i)));
            w += k - i;
            dst[w++] = 1;
            dst[w++] = escapeCode(tmp[k]);
            i = k + 1;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(tmp + i)));
        w += 16 - i;
        r += 16;
    }
#endif
    return encodeForwardTail(src, r, n, e, dst, w);
}

#if defined(MORVIA_BLOBTEXT_AVX2)
// Shuffles that widen eight bytes into their escaped form, one per escape
// mask of the eight: the source register holds the eight bytes (already
// replaced by their escape codes where escaped) and then eight 0x01 bytes, so
// index 8 is the marker put before each escaped byte. `left` places the
// output at the start of the sixteen bytes (the forward encoder), `right` at
// the end (the in-place encoder, which writes backwards). Unused places are
// zero (index 0x80).
struct WidenTable
{
    alignas(16) unsigned char left[256][16]{};
    alignas(16) unsigned char right[256][16]{};
    unsigned char length[256]{};

    constexpr WidenTable()
    {
        for (int m = 0; m < 256; ++m) {
            unsigned char out[16]{};
            int len = 0;
            for (int j = 0; j < 8; ++j) {
                if (m & (1 << j))
                    out[len++] = 8;
                out[len++] = static_cast<unsigned char>(j);
            }
            length[m] = static_cast<unsigned char>(len);
            for (int k = 0; k < 16; ++k) {
                left[m][k] = k < len ? out[k] : 0x80;
                right[m][k] = k >= 16 - len ? out[k - (16 - len)] : 0x80;
            }
        }
    }
};

constexpr WidenTable kWiden;

bool haveAvx2()
{
    static const bool yes = [] {
        __builtin_cpu_init(); // may run before the library's own initialisation
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

// x minus the offset for 32 bytes; returns the escape mask and leaves in y
// the bytes with each escaped one replaced by its code (1, 2, 3).
__attribute__((target("avx2"))) inline uint32_t shiftAndMark(__m256i raw, __m256i vE, __m256i& y)
{
    const __m256i v1 = _mm256_set1_epi8(1);
    const __m256i x = _mm256_sub_epi8(raw, vE);
    const __m256i eq1 = _mm256_cmpeq_epi8(x, v1);
    const __m256i eq39 = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(39));
    const __m256i hit = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_setzero_si256()), eq1), eq39);
    const uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(hit));
    if (mask == 0) {
        y = x;
        return 0;
    }
    // 1 - (-1 for x==1) - 2 * (-1 for x==39): 1, 2 or 3 where escaped.
    const __m256i code = _mm256_sub_epi8(_mm256_sub_epi8(_mm256_sub_epi8(v1, eq1), eq39), eq39);
    y = _mm256_blendv_epi8(x, code, hit);
    return mask;
}

// The eight bytes of group g (0..3) of y beside eight marker bytes.
__attribute__((target("avx2"))) inline __m128i group(__m256i y, int g)
{
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i half = g < 2 ? _mm256_castsi256_si128(y) : _mm256_extracti128_si256(y, 1);
    return (g & 1) ? _mm_unpackhi_epi64(half, ones) : _mm_unpacklo_epi64(half, ones);
}

// As encodeForwardSse2, 32 bytes a step; a step with escapes widens each of
// its four groups of eight by a table shuffle, without branches per byte.
__attribute__((target("avx2"))) size_t encodeForwardAvx2(const unsigned char* src, size_t n, unsigned char e,
                                                         unsigned char* dst, size_t room)
{
    dst[0] = e;
    size_t w = 1;
    size_t r = 0;
    const __m256i vE = _mm256_set1_epi8(static_cast<char>(e));
    // A step writes at most 64 bytes, and its last store may reach 16 past them.
    while (r + 32 <= n && w + 80 <= room) {
        __m256i y;
        const uint32_t mask = shiftAndMark(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + r)), vE, y);
        r += 32;
        if (mask == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + w), y);
            w += 32;
            continue;
        }
        for (int g = 0; g < 4; ++g) {
            const unsigned m = (mask >> (8 * g)) & 0xFF;
            const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(kWiden.left[m]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w), _mm_shuffle_epi8(group(y, g), t));
            w += kWiden.length[m];
        }
    }
    return encodeForwardTail(src, r, n, e, dst, w);
}

// As encodeInPlaceSse2, 32 bytes a step from the end. Each group's output is
// stored as the last bytes of a 16-byte store ending where the output written
// so far begins; the store's spare front bytes fall on bytes of this step
// (already loaded) or, by at most eight, on the unread bytes just below it,
// which are kept aside and put back.
__attribute__((target("avx2"))) void encodeInPlaceAvx2(unsigned char* buf, size_t n, unsigned char e, uint64_t cost)
{
    const size_t total = n + static_cast<size_t>(cost) + 1;
    buf[total] = 0;
    size_t w = total;
    size_t r = n;
    const __m256i vE = _mm256_set1_epi8(static_cast<char>(e));
    while (r >= 40) {
        __m256i y;
        const uint32_t mask = shiftAndMark(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + r - 32)), vE, y);
        r -= 32;
        if (mask == 0) {
            w -= 32;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(buf + w), y);
            continue;
        }
        uint64_t below;
        std::memcpy(&below, buf + r - 8, 8);
        for (int g = 3; g >= 0; --g) {
            const unsigned m = (mask >> (8 * g)) & 0xFF;
            const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(kWiden.right[m]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + w - 16), _mm_shuffle_epi8(group(y, g), t));
            w -= kWiden.length[m];
        }
        std::memcpy(buf + r - 8, &below, 8);
    }
    while (r > 0) {
        const unsigned char x = static_cast<unsigned char>(buf[--r] - e);
        if (needsEscape(x)) {
            buf[--w] = escapeCode(x);
            buf[--w] = 1;
        } else {
            buf[--w] = x;
        }
    }
    buf[0] = e;
}
#endif

void encodeInPlace(unsigned char* buf, size_t n, unsigned char e, uint64_t cost)
{
#if defined(MORVIA_BLOBTEXT_AVX2)
    if (haveAvx2())
        return encodeInPlaceAvx2(buf, n, e, cost);
#endif
    encodeInPlaceSse2(buf, n, e, cost);
}

size_t encodeForward(const unsigned char* src, size_t n, unsigned char e, unsigned char* dst, size_t room)
{
#if defined(MORVIA_BLOBTEXT_AVX2)
    if (haveAvx2())
        return encodeForwardAvx2(src, n, e, dst, room);
#endif
    return encodeForwardSse2(src, n, e, dst, room);
}

enum class BodyEnd { Done, Ended, Escape, Bad };

inline bool escapeValue(unsigned char e, unsigned char c, unsigned char& out)
{
    if (c < 1 || c > 3)
        return false;
    out = static_cast<unsigned char>((c == 1 ? 0 : c == 2 ? 1 : 39) + e);
    return true;
}

#if defined(__SSE2__)
// The sixteen-byte steps of decodeBody below.
BodyEnd decodeSteps16(unsigned char e, const unsigned char* src, size_t& r, size_t len, size_t stopAt,
                      unsigned char* dst, size_t& w)
{
    const __m128i vE = _mm_set1_epi8(static_cast<char>(e));
    const __m128i v0 = _mm_setzero_si128();
    const __m128i v1 = _mm_set1_epi8(1);
    // w never passes r, so a 16-byte store at w stays within dst while r + 32
    // fits the text. Steps begin before stopAt.
    while (r + 32 <= len && r < stopAt) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + r));
        unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, v0), _mm_cmpeq_epi8(b, v1))));
        const __m128i out = _mm_add_epi8(b, vE);
        if (mask == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w), out);
            w += 16;
            r += 16;
            continue;
        }
        alignas(16) unsigned char raw[32];
        alignas(16) unsigned char plain[32] = {};
        _mm_store_si128(reinterpret_cast<__m128i*>(raw), b);
        std::memcpy(raw + 16, src + r + 16, 16); // an escape's code may follow the chunk
        _mm_store_si128(reinterpret_cast<__m128i*>(plain), out);
        unsigned i = 0;
        while (mask) {
            const unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
            mask &= mask - 1;
            if (k < i)
                continue; // the code byte of the escape just handled
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(plain + i)));
            w += k - i;
            if (raw[k] == 0) {
                r += k + 1;
                return BodyEnd::Ended;
            }
            if (!escapeValue(e, raw[k + 1], dst[w]))
                return BodyEnd::Bad;
            ++w;
            i = k + 2;
        }
        if (i < 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(plain + i)));
            w += 16 - i;
            r += 16;
        } else {
            r += i; // 16, or 17 when the chunk's last byte was an escape
        }
    }
    return BodyEnd::Done;
}
#endif

#if defined(MORVIA_BLOBTEXT_AVX2)
// Thirty-two bytes a step while none is an escape or the end; a step that has
// one is left to the sixteen-byte steps.
__attribute__((target("avx2"))) BodyEnd decodeSteps32(unsigned char e, const unsigned char* src, size_t& r, size_t len,
                                                      unsigned char* dst, size_t& w)
{
    const __m256i vE = _mm256_set1_epi8(static_cast<char>(e));
    const __m256i v0 = _mm256_setzero_si256();
    const __m256i v1 = _mm256_set1_epi8(1);
    while (r + 64 <= len) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + r));
        if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(b, v0), _mm256_cmpeq_epi8(b, v1))) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + w), _mm256_add_epi8(b, vE));
            w += 32;
            r += 32;
            continue;
        }
        const BodyEnd end = decodeSteps16(e, src, r, len, r + 32, dst, w);
        if (end != BodyEnd::Done)
            return end;
    }
    return BodyEnd::Done;
}
#endif

// Decodes body bytes (after the offset byte) from src[r..len) into dst from
// w on; src and dst are separate buffers and dst has room for len - r more
// bytes. Stops at the end, at a NUL (Ended), at an escape byte that is the
// last byte (Escape: its code comes with the next piece) or at a malformed
// escape (Bad). Like the encoder, whole 16-byte stores are laid over each
// other around the escapes of a chunk.
BodyEnd decodeBody(unsigned char e, const unsigned char* src, size_t& r, size_t len, unsigned char* dst, size_t& w)
{
#if defined(MORVIA_BLOBTEXT_AVX2)
    if (haveAvx2()) {
        const BodyEnd end = decodeSteps32(e, src, r, len, dst, w);
        if (end != BodyEnd::Done)
            return end;
    }
#endif
#if defined(__SSE2__)
    {
        const BodyEnd end = decodeSteps16(e, src, r, len, len, dst, w);
        if (end != BodyEnd::Done)
            return end;
    }
#endif
    while (r < len) {
        const unsigned char b = src[r++];
        if (b == 0)
            return BodyEnd::Ended;
        if (b != 1) {
            dst[w++] = static_cast<unsigned char>(b + e);
            continue;
        }
        if (r >= len)
            return BodyEnd::Escape;
        if (!escapeValue(e, src[r++], dst[w]))
            return BodyEnd::Bad;
        ++w;
    }
    return BodyEnd::Done;
}

// Decodes len bytes of text (offset byte included) from src into dst; dst may
// equal src (the write position stays behind the read position). Returns the
// raw length, or -1 on a malformed escape.
int64_t decodeTo(const unsigned char* src, size_t len, unsigned char* dst)
{
    if (len == 0)
        return 0;
    if (dst != src) {
        size_t r = 1;
        size_t w = 0;
        const BodyEnd end = decodeBody(src[0], src, r, len, dst, w);
        return end == BodyEnd::Bad || end == BodyEnd::Escape ? -1 : static_cast<int64_t>(w);
    }
    const unsigned char e = src[0];
    size_t r = 1;
    size_t w = 0;
#if defined(__SSE2__)
    const __m128i vE = _mm_set1_epi8(static_cast<char>(e));
    const __m128i v0 = _mm_setzero_si128();
    const __m128i v1 = _mm_set1_epi8(1);
    while (r + 16 <= len) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + r));
        unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, v0), _mm_cmpeq_epi8(b, v1))));
        __m128i out = _mm_add_epi8(b, vE);
        if (mask == 0) {
            if (dst != src || r - w >= 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w), out);
            } else {
                alignas(16) unsigned char tmp[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(tmp), out);
                std::memmove(dst + w, tmp, 16);
            }
            w += 16;
            r += 16;
            continue;
        }
        unsigned low = static_cast<unsigned>(__builtin_ctz(mask));
        alignas(16) unsigned char tmp[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(tmp), out);
        std::memmove(dst + w, tmp, low);
        w += low;
        r += low;
        if (src[r] == 0)
            return static_cast<int64_t>(w);
        // src[r] is an escape: handled by the scalar step below.
        if (r + 1 >= len)
            return -1;
        unsigned char code = src[r + 1];
        if (code == 1)
            dst[w++] = e;
        else if (code == 2)
            dst[w++] = static_cast<unsigned char>(1 + e);
        else if (code == 3)
            dst[w++] = static_cast<unsigned char>(39 + e);
        else
            return -1;
        r += 2;
    }
#endif
    while (r < len) {
        unsigned char b = src[r++];
        if (b == 0)
            break;
        if (b != 1) {
            dst[w++] = static_cast<unsigned char>(b + e);
            continue;
        }
        if (r >= len)
            return -1;
        unsigned char code = src[r++];
        if (code == 1)
            dst[w++] = e;
        else if (code == 2)
            dst[w++] = static_cast<unsigned char>(1 + e);
        else if (code == 3)
            dst[w++] = static_cast<unsigned char>(39 + e);
        else
            return -1;
    }
    return static_cast<int64_t>(w);
}

// Large buffers are filled once from end to end: with huge pages the kernel
// takes a five-hundredth of the page faults (a large share of the cost of
// taking in a file of hundreds of megabytes). Only advice; ignored where the
// kernel has no transparent huge pages.
void adviseHugePages(void* p, size_t size)
{
#if defined(MADV_HUGEPAGE)
    constexpr size_t kHuge = size_t(2) << 20;
    if (size < 4 * kHuge)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)size;
#endif
}

} // namespace

int64_t decodeBlobTextPiece(BlobTextDecodeState& s, const unsigned char* src, size_t n, unsigned char* dst)
{
    using Phase = BlobTextDecodeState::Phase;
    size_t r = 0;
    size_t w = 0;
    auto put = [&](unsigned char b) {
        if (dst)
            dst[w] = b;
        ++w;
    };
    auto escaped = [&](unsigned char code) -> bool {
        if (code < 1 || code > 3)
            return false;
        put(static_cast<unsigned char>((code == 1 ? 0 : code == 2 ? 1 : 39) + s.offset));
        return true;
    };
    if (s.phase == Phase::Ended || n == 0)
        return 0;
    if (s.phase == Phase::Offset) {
        s.offset = src[r++];
        s.phase = s.offset == 0 ? Phase::Ended : Phase::Body;
        if (s.phase == Phase::Ended)
            return 0;
    }
    if (s.phase == Phase::Escape) {
        if (r >= n)
            return 0;
        if (!escaped(src[r++]))
            return -1;
        s.phase = Phase::Body;
    }
    if (!dst) {
        // Counting only: the escapes and a NUL are all that matter.
        while (r < n) {
#if defined(__SSE2__)
            // Sixteen bytes at a time while none is an escape or the end.
            const __m128i v0 = _mm_setzero_si128();
            const __m128i v1 = _mm_set1_epi8(1);
            while (r + 16 <= n) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + r));
                if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, v0), _mm_cmpeq_epi8(b, v1))) != 0)
                    break;
                r += 16;
                w += 16;
            }
            if (r >= n)
                break;
#endif
            const unsigned char b = src[r++];
            if (b == 0) {
                s.phase = Phase::Ended;
                break;
            }
            if (b != 1) {
                ++w;
                continue;
            }
            if (r >= n) {
                s.phase = Phase::Escape;
                break;
            }
            if (src[r] < 1 || src[r] > 3)
                return -1;
            ++r;
            ++w;
        }
        return static_cast<int64_t>(w);
    }
    switch (decodeBody(s.offset, src, r, n, dst, w)) {
    case BodyEnd::Done:
        break;
    case BodyEnd::Ended:
        s.phase = Phase::Ended;
        break;
    case BodyEnd::Escape:
        s.phase = Phase::Escape;
        break;
    case BodyEnd::Bad:
        return -1;
    }
    return static_cast<int64_t>(w);
}

CppSQLite3BlobText::~CppSQLite3BlobText()
{
    reset();
}

void CppSQLite3BlobText::reset()
{
    std::free(m_buffer);
    m_buffer = nullptr;
    m_rawLength = m_bufferLength = m_textLength = 0;
    m_holdsText = false;
    m_histogram.reset();
    m_counted = 0;
}

unsigned char* CppSQLite3BlobText::reserve(int64_t n)
{
    m_histogram.reset(); // the caller writes new bytes
    m_counted = 0;
    if (n < 0)
        n = 0;
    // Computed in 64 bits: 257 * n overflows 32 bits from about 8 MiB on.
    int64_t size = 3 + (257 * n) / 254;
    if (m_buffer && m_bufferLength >= size && m_bufferLength <= 2 * size + 64) {
        // A buffer of about the right size is kept: faulting in fresh pages
        // costs more than encoding them.
        m_rawLength = n;
        m_textLength = 0;
        m_holdsText = false;
        return m_buffer;
    }
    reset();
    m_buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (!m_buffer)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot allocate memory");
    adviseHugePages(m_buffer, static_cast<size_t>(size));
    m_rawLength = n;
    m_bufferLength = size;
    m_holdsText = false;
    return m_buffer;
}

void CppSQLite3BlobText::setRaw(const void* bytes, int64_t n)
{
    const auto* src = static_cast<const unsigned char*>(bytes);
    const bool inside = m_buffer && src >= m_buffer && src < m_buffer + m_bufferLength;
    if (inside || n <= 0) {
        // Bytes of our own buffer: copied first, encoded in place later.
        std::string copy(reinterpret_cast<const char*>(src), n > 0 ? static_cast<size_t>(n) : 0);
        unsigned char* p = reserve(n);
        if (n > 0)
            std::memcpy(p, copy.data(), copy.size());
        return;
    }
    // Encoded straight from the caller's bytes: one pass to count, one to
    // write; the raw bytes are never copied in.
    const size_t count = static_cast<size_t>(n);
    unsigned char* p = reserve(n);
    uint64_t cost = 0;
    const unsigned char e = chooseOffset(histogram(src, count), count, cost);
    m_textLength = static_cast<int64_t>(encodeForward(src, count, e, p, static_cast<size_t>(m_bufferLength)));
    m_holdsText = true;
}

void CppSQLite3BlobText::countRaw(const unsigned char* bytes, int64_t n)
{
    if (n <= 0 || m_holdsText)
        return;
    if (!m_histogram) {
        m_histogram = std::make_unique<uint64_t[]>(256);
        m_counted = 0;
    }
    const Histogram h = histogram(bytes, static_cast<size_t>(n));
    for (int v = 0; v < 256; ++v)
        m_histogram[v] += h.count[v];
    m_counted += n;
}

void CppSQLite3BlobText::setText(const char* text)
{
    setText(std::string_view(text ? text : ""));
}

void CppSQLite3BlobText::setText(std::string_view text)
{
    reset();
    // Text ends at its first NUL, as it would in the engine.
    size_t len = text.size();
    if (const void* nul = std::memchr(text.data(), 0, len))
        len = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
    m_buffer = static_cast<unsigned char*>(std::malloc(len + 1));
    if (!m_buffer)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot allocate memory");
    std::memcpy(m_buffer, text.data(), len);
    m_buffer[len] = 0;
    m_textLength = static_cast<int64_t>(len);
    m_bufferLength = static_cast<int64_t>(len + 1);
    m_holdsText = true;
}

const char* CppSQLite3BlobText::text()
{
    if (!m_holdsText) {
        if (!m_buffer)
            reserve(0);
        if (m_rawLength <= 0) {
            m_buffer[0] = 'x';
            m_buffer[1] = 0;
            m_textLength = 1;
        } else {
            size_t n = static_cast<size_t>(m_rawLength);
            Histogram h;
            if (m_histogram && m_counted == m_rawLength)
                std::memcpy(h.count, m_histogram.get(), sizeof h.count);
            else
                h = histogram(m_buffer, n);
            m_histogram.reset();
            uint64_t cost = 0;
            unsigned char e = chooseOffset(h, n, cost);
            encodeInPlace(m_buffer, n, e, cost);
            m_textLength = static_cast<int64_t>(n + cost + 1);
        }
        m_holdsText = true;
    }
    return reinterpret_cast<const char*>(m_buffer);
}

int64_t CppSQLite3BlobText::textLength()
{
    text();
    return m_textLength;
}

const unsigned char* CppSQLite3BlobText::raw()
{
    if (m_holdsText) {
        int64_t n = decodeTo(m_buffer, static_cast<size_t>(m_textLength), m_buffer);
        if (n < 0)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot decode binary");
        m_rawLength = n;
        m_holdsText = false;
    }
    return m_buffer;
}

int64_t CppSQLite3BlobText::rawLength()
{
    raw();
    return m_rawLength;
}

std::string encodeBlobText(std::string_view raw)
{
    if (raw.empty())
        return "x";
    const size_t n = raw.size();
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    uint64_t cost = 0;
    const unsigned char e = chooseOffset(histogram(p, n), n, cost);
    const size_t length = n + static_cast<size_t>(cost) + 1;
    // Room for the encoder's whole-chunk stores past the end, then trimmed.
    std::string out(length + 48, '\0');
    encodeForward(p, n, e, reinterpret_cast<unsigned char*>(out.data()), out.size());
    out.resize(length);
    return out;
}

bool decodeBlobText(std::string_view text, std::string& raw)
{
    size_t len = text.size();
    if (const void* nul = std::memchr(text.data(), 0, len))
        len = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
    raw.resize(len);
    int64_t n = decodeTo(reinterpret_cast<const unsigned char*>(text.data()), len,
                         reinterpret_cast<unsigned char*>(raw.data()));
    if (n < 0) {
        raw.clear();
        return false;
    }
    raw.resize(static_cast<size_t>(n));
    return true;
}

} // namespace morvia
