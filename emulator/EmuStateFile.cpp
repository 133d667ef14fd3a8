/*
 * Saves and loads the emulator's state as one binary record: a fixed header, then the persistent
 * fields in a fixed order, each integer little-endian with a fixed width. After the fields come
 * the count and contents of every page that is not erased, and last a 32-bit checksum of
 * everything before it. TWriter appends fields and TReader reads them back in the same order,
 * throwing when the data runs out; LoadStateFile turns that into its error text. Loading checks
 * the size, header and checksum before parsing, and touches the device only after the whole record
 * has been read.
 */
#include "emulator/EmuStateFile.h"

#include <fstream>
#include <vector>

#include "common/FileWrite.h"

namespace cronal::emu {

namespace {

// LoadStateFile refuses any file that does not start with these 8 bytes.
const char kMagic[8] = {'E', 'K', 'L', 'Z', 'E', 'M', 'U', '1'};

class TWriter {
public:
    // Writes the n low bytes, low byte first, and drops any higher bits; for example Int(0x1234,
    // 2) appends 34h then 12h.
    void Int(uint64_t v, int n) {
        for (int i = 0; i < n; ++i, v >>= 8) out.push_back(static_cast<char>(v & 0xFF));
    }
    void Bytes(const ByteString& b) { out += b; }
    ByteString out;
};

class TReader {
public:
    explicit TReader(const ByteString& data) : d(data) {}
    uint64_t Int(int n) {
        Need(static_cast<size_t>(n));
        uint64_t v = GetLE(d, pos, n);
        pos += static_cast<size_t>(n);
        return v;
    }
    ByteString Bytes(size_t n) {
        Need(n);
        ByteString b = d.substr(pos, n);
        pos += n;
        return b;
    }
    bool ok = true;

private:
    // A short record throws here, so loading stops with "state file truncated" rather than reading
    // past the data.
    void Need(size_t n) {
        if (pos + n > d.size()) throw std::out_of_range("state file truncated");
    }
    const ByteString& d;
    size_t pos = 0;
};

// Each byte is XORed in and the value multiplied, wrapping modulo 2^32, so a changed byte almost
// surely changes the result.
uint32_t Checksum(const ByteString& data) {
    uint32_t h = 2166136261u;
    for (char c : data) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

}  // namespace

std::string SaveStateFile(const std::string& path, TEklzEmulator& emu) {
    TWriter w;
    w.Bytes(ByteString(kMagic, sizeof kMagic));
    // The fields go out in exactly the order LoadStateFile reads them; any change must be made in
    // both places.
    emu.WithDevice([&](TEklzDevice& dev) {
        const TEklzPersistent& s = dev.State();
        w.Int(s.Serial, 8);
        w.Int(s.CPSerial, 4);
        w.Int(s.Version.size(), 2);
        w.Bytes(s.Version);
        w.Int(s.BaudCode, 1);
        w.Int(s.ByteTimeout, 1);
        // One flag byte: bit 0 Activated, bit 1 ArchiveOpen, bit 2 Failure, bit 3 DayOpen.
        w.Int((s.Activated ? 1 : 0) | (s.ArchiveOpen ? 2 : 0) | (s.Failure ? 4 : 0) | (s.DayOpen ? 8 : 0), 1);
        w.Int(s.Kpk, 4);
        w.Int(s.LastMacValue, 4);
        // LoadStateFile reads this back as exactly 5 bytes.
        w.Bytes(s.LastDate.ToBin());
        w.Int(s.LastDocTotal, 8);
        w.Int(s.DayNumber, 2);
        // The number of totals comes from the type, so it is not stored.
        for (uint64_t t : s.DayTotals) w.Int(t, 8);
        w.Int(s.DayFirstOp, 4);
        // Erased pages are left out; loading erases the whole memory first, so they come back
        // erased.
        std::vector<int> used;
        for (int p = 0; p < kPageCount; ++p)
            if (!dev.Memory().PageErased(p)) used.push_back(p);
        w.Int(used.size(), 4);
        for (int p : used) {
            w.Int(static_cast<uint64_t>(p), 2);
            w.Bytes(dev.Memory().Page(p));
        }
    });
    // The checksum covers the header and every field before it, and is appended last.
    w.Int(Checksum(w.out), 4);

    try {
        WriteFileAtomic(path, w.out);
    } catch (const std::exception& e) {
        // A failed write is reported as text; the caller gets no exception.
        return e.what();
    }
    return {};
}

std::string LoadStateFile(const std::string& path, TEklzEmulator& emu) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open " + path;
    // Never more than the largest state: every page of the archive in use, with its number.
    const uint64_t largest = sizeof kMagic + (1u << 17) + uint64_t(kPageCount) * (2 + kPageSize) + 4;
    ByteString data;
    char chunk[64 * 1024];
    // The last partial chunk fails read() but still has gcount() > 0, so it is appended; the next
    // pass reads 0 bytes and ends the loop. Reading stops at most one chunk past the bound.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        data.append(chunk, static_cast<size_t>(in.gcount()));
        if (data.size() > largest) return path + " is larger than any emulator state file";
    }
    // The shortest record accepted is the header plus the checksum.
    if (data.size() < sizeof kMagic + 4 || data.compare(0, sizeof kMagic, ByteString(kMagic, sizeof kMagic)) != 0)
        return path + " is not an emulator state file";
    ByteString body = data.substr(0, data.size() - 4);
    if (Checksum(body) != static_cast<uint32_t>(GetLE(data, data.size() - 4, 4))) return path + " is damaged";
    try {
        TReader r(body);
        // Skips the header, which has already been compared.
        r.Bytes(sizeof kMagic);
        TEklzPersistent s;
        s.Serial = r.Int(8);
        s.CPSerial = static_cast<uint32_t>(r.Int(4));
        s.Version = r.Bytes(static_cast<size_t>(r.Int(2)));
        s.BaudCode = static_cast<uint8_t>(r.Int(1));
        s.ByteTimeout = static_cast<uint8_t>(r.Int(1));
        auto flags = r.Int(1);
        s.Activated = flags & 1;
        s.ArchiveOpen = flags & 2;
        s.Failure = flags & 4;
        s.DayOpen = flags & 8;
        s.Kpk = static_cast<uint32_t>(r.Int(4));
        s.LastMacValue = static_cast<uint32_t>(r.Int(4));
        s.LastDate = TEmuDateTime::FromBin(r.Bytes(5), 0);
        s.LastDocTotal = r.Int(8);
        s.DayNumber = static_cast<uint16_t>(r.Int(2));
        for (uint64_t& t : s.DayTotals) t = r.Int(8);
        s.DayFirstOp = static_cast<uint32_t>(r.Int(4));
        auto count = r.Int(4);
        // Pages are collected before the device is touched, so a truncated record leaves the
        // device as it was.
        std::vector<std::pair<int, ByteString>> pages;
        for (uint64_t i = 0; i < count; ++i) {
            int page = static_cast<int>(r.Int(2));
            pages.emplace_back(page, r.Bytes(kPageSize));
        }
        emu.WithDevice([&](TEklzDevice& dev) {
            // Erasing first makes pages missing from the file read as erased.
            dev.Memory().Erase();
            for (const auto& [page, bytes] : pages) dev.Memory().Write(static_cast<uint32_t>(page) * kPageSize, bytes);
            dev.RestoreState(s);
        });
        // Lets the line take up the speed of the restored state.
        emu.ResetLineSpeed();
    } catch (const std::exception& e) {
        return path + ": " + e.what();
    }
    return {};
}

}  // namespace cronal::emu
