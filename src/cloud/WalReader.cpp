/*
 * Reads an SQLite write-ahead log directly through `VfsFile` to find the application id that page
 * 1 holds as of the last valid commit. First the header is checked: its magic, a power-of-two page
 * size from 512 to 65536, and its own checksum. Then frames are walked while their salts match the
 * header and the running checksum keeps holding. The first frame that fails, or a short read, ends
 * the scan.
 */
#include "WalReader.h"
#include "VfsFile.h"

#include <sqlite3.h>

#include <bit>
#include <cstring>
#include <vector>

namespace cloud {

namespace {

std::uint32_t bigEndianWord(const unsigned char *b)
{
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 |
           std::uint32_t(b[3]);
}

} // namespace

std::int64_t WalReader::applicationId(const QString &wal)
{
    VfsFile file(wal);
    if (file.openResult() != SQLITE_OK)
        return 0;
    unsigned char header[32];
    if (file.read(header, sizeof header, 0) != SQLITE_OK)
        return 0;
    const std::uint32_t magic = bigEndianWord(header);
    const std::uint32_t pageSize = bigEndianWord(header + 8);
    // Masking the low bit accepts both magic values; that bit picks the checksum byte order below.
    if ((magic & ~1u) != 0x377f0682u || pageSize < 512 || pageSize > 65536 ||
        (pageSize & (pageSize - 1)) != 0)
        return 0;
    // The checksum reads words in the byte order the log's magic names.
    const bool bigEndianSums = magic & 1;
    // `s0` and `s1` run on from the header through every frame, so each frame's checksum depends
    // on all the frames before it.
    std::uint32_t s0 = 0, s1 = 0;
    auto sum = [&](const unsigned char *data, std::size_t n) {
        // Words are taken in pairs, 8 bytes at a time. The 24-byte header, the 8-byte frame prefix
        // and the power-of-two pages all divide evenly.
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            std::uint32_t x0, x1;
            if (bigEndianSums) {
                x0 = bigEndianWord(data + i);
                x1 = bigEndianWord(data + i + 4);
            } else {
                std::memcpy(&x0, data + i, 4);
                std::memcpy(&x1, data + i + 4, 4);
                if constexpr (std::endian::native == std::endian::big) {
                    x0 = __builtin_bswap32(x0);
                    x1 = __builtin_bswap32(x1);
                }
            }
            s0 += x0 + s1;
            s1 += x1 + s0;
        }
    };
    sum(header, 24);
    if (s0 != bigEndianWord(header + 24) || s1 != bigEndianWord(header + 28))
        return 0;
    const std::int64_t end = file.size();
    std::vector<unsigned char> frame(24 + pageSize);
    std::int64_t pending = -1, committed = 0; // page 1's id: since the last commit, at it
    for (std::int64_t at = 32; at + std::int64_t(frame.size()) <= end;
         at += std::int64_t(frame.size())) {
        if (file.read(frame.data(), int(frame.size()), at) != SQLITE_OK)
            break;
        // A frame whose salt differs from header bytes 16 to 23 is left over from an earlier use
        // of the log, and it ends the scan.
        if (std::memcmp(frame.data() + 8, header + 16, 8) != 0)
            break;
        sum(frame.data(), 8);
        sum(frame.data() + 24, pageSize);
        if (s0 != bigEndianWord(frame.data() + 16) || s1 != bigEndianWord(frame.data() + 20))
            break;
        if (bigEndianWord(frame.data()) == 1)
            pending = std::int64_t(std::int32_t(bigEndianWord(frame.data() + 24 + 68)));
        // A nonzero commit field marks a commit frame. A pending page 1 is committed only then, so
        // a page 1 whose transaction never commits validly is ignored.
        if (bigEndianWord(frame.data() + 4) != 0 && pending >= 0) {
            committed = pending;
            pending = -1;
        }
    }
    return committed;
}

} // namespace cloud
