#include "emulator/EmuStateFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace cronal::emu {

namespace {

const char kMagic[8] = {'E', 'K', 'L', 'Z', 'E', 'M', 'U', '1'};

class TWriter {
public:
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
    void Need(size_t n) {
        if (pos + n > d.size()) throw std::out_of_range("state file truncated");
    }
    const ByteString& d;
    size_t pos = 0;
};

uint32_t Checksum(const ByteString& data) {
    uint32_t h = 2166136261u;
    for (char c : data) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

}  // namespace

std::string SaveStateFile(const std::string& path, TEklzEmulator& emu) {
    TWriter w;
    w.Bytes(ByteString(kMagic, sizeof kMagic));
    emu.WithDevice([&](TEklzDevice& dev) {
        const TEklzPersistent& s = dev.State();
        w.Int(s.Serial, 8);
        w.Int(s.CPSerial, 4);
        w.Int(s.Version.size(), 2);
        w.Bytes(s.Version);
        w.Int(s.BaudCode, 1);
        w.Int(s.ByteTimeout, 1);
        w.Int((s.Activated ? 1 : 0) | (s.ArchiveOpen ? 2 : 0) | (s.Failure ? 4 : 0) | (s.DayOpen ? 8 : 0), 1);
        w.Int(s.Kpk, 4);
        w.Int(s.LastMacValue, 4);
        w.Bytes(s.LastDate.ToBin());
        w.Int(s.LastDocTotal, 8);
        w.Int(s.DayNumber, 2);
        for (uint64_t t : s.DayTotals) w.Int(t, 8);
        w.Int(s.DayFirstOp, 4);
        std::vector<int> used;
        for (int p = 0; p < kPageCount; ++p)
            if (!dev.Memory().PageErased(p)) used.push_back(p);
        w.Int(used.size(), 4);
        for (int p : used) {
            w.Int(static_cast<uint64_t>(p), 2);
            w.Bytes(dev.Memory().Page(p));
        }
    });
    w.Int(Checksum(w.out), 4);

    std::string tmp = path + ".tmp." + std::to_string(getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create " + tmp + ": " + std::strerror(errno);
    size_t done = 0;
    while (done < w.out.size()) {
        ssize_t n = ::write(fd, w.out.data() + done, w.out.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string error = "cannot write " + tmp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return error;
        }
        done += static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string error = "cannot rename " + tmp + " to " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return error;
    }
    return {};
}

std::string LoadStateFile(const std::string& path, TEklzEmulator& emu) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open " + path;
    ByteString data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < sizeof kMagic + 4 || data.compare(0, sizeof kMagic, ByteString(kMagic, sizeof kMagic)) != 0)
        return path + " is not an emulator state file";
    ByteString body = data.substr(0, data.size() - 4);
    if (Checksum(body) != static_cast<uint32_t>(GetLE(data, data.size() - 4, 4))) return path + " is damaged";
    try {
        TReader r(body);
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
        std::vector<std::pair<int, ByteString>> pages;
        for (uint64_t i = 0; i < count; ++i) {
            int page = static_cast<int>(r.Int(2));
            pages.emplace_back(page, r.Bytes(kPageSize));
        }
        emu.WithDevice([&](TEklzDevice& dev) {
            dev.Memory().Erase();
            for (const auto& [page, bytes] : pages) dev.Memory().Write(static_cast<uint32_t>(page) * kPageSize, bytes);
            dev.RestoreState(s);
        });
        emu.ResetLineSpeed();
    } catch (const std::exception& e) {
        return path + ": " + e.what();
    }
    return {};
}

}  // namespace cronal::emu
