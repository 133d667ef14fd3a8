// Benchmark of the data dump at full size: a dump of memory map B with every area filled (the
// activation, the whole day-totals range, the whole document range with realistic receipts, and free
// texts as far as the text range holds them) is written to a file, then loaded with its signature check
// and decoded, and every listing is built over all of it. Beside it, a plain read of the same file in
// the same run, and peak memory from getrusage.
//
//   dump [--check] [FILE]    (default: a file in the temporary folder, removed at the end)
//   --check makes the exit status 1 when a target is missed.
//
// Targets: load and decode under 1 s; the decoded archive (the peak of a load in a fresh process) within
// 2 times the file's size in memory; the full control tape listing and the listing of every document by
// KPK number in at most 0.4 s each (best of five; the processor time of the same run is shown beside
// it, since the machine may be shared).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/CodePage.h"
#include "common/StrUtils.h"
#include "testprog/dump/CustomDump.h"
#include "testprog/dump/DumpFormat.h"
#include "testprog/dump/DumpManager.h"
#include "testprog/dump/KorDumpReport.h"

using namespace cronal;
using namespace cronal::tst;
using Clock = std::chrono::steady_clock;

namespace {

// Memory map B, pages inclusive; the text range stops at the last page of the memory.
constexpr int kPage = 512;
constexpr int kDayPages = 1791 - 1536 + 1;
constexpr int kDocPages = 57442 - 1792 + 1;
constexpr int kTextPages = 65535 - 57443 + 1;
constexpr int kTextLength = 40;
constexpr int kTextRecord = kTextLength + 7;
constexpr int kTextsPerBlock = 256 / kTextRecord;
constexpr uint32_t kTextBase = 0xE06300;

ByteString LE(uint64_t v, int n) {
    ByteString s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

ByteString WithCrc(ByteString rec) {
    rec += static_cast<char>(CheckXor(rec));
    return rec;
}

ByteString DateTime(const std::chrono::year_month_day& d, int hour, int minute) {
    return ByteString{static_cast<char>(static_cast<int>(d.year()) - 2000),
                      static_cast<char>(static_cast<unsigned>(d.month())),
                      static_cast<char>(static_cast<unsigned>(d.day())), static_cast<char>(hour),
                      static_cast<char>(minute)};
}

// The full-size data dump; its counts for the summary.
struct TGenerated {
    TKorDumpData Data;
    size_t Days = 0, Documents = 0, Texts = 0, Records = 0;
};

TGenerated Generate() {
    TGenerated g;
    std::mt19937 rng(20100301);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    ByteString name = Utf8ToCp866("ККМ ЭМУЛЯТОР-Ф");
    name.insert(0, kTextLength - name.size(), ' ');
    ByteString act = DateTime(std::chrono::year{2010} / 3 / 1, 9, 0) + "000000123456" + IntToBCD(7701234567LL, 6) +
                     IntToBCD(12345678LL, 6) + LE(0, 2) + static_cast<char>(kTextLength) + name + LE(1, 4) +
                     LE(123456, 4);
    act.resize(256, '\xFF');
    g.Data.ActivationArea = act;

    const size_t dayCount = kDayPages * kPage / 256 * 6;
    const size_t docRecords = static_cast<size_t>(kDocPages) * kPage / 16;
    const size_t textCapacity = static_cast<size_t>(kTextPages) * kPage / 256 * kTextsPerBlock;
    ByteString& days = g.Data.DayArea;
    ByteString docs, texts;
    days.assign(static_cast<size_t>(kDayPages) * kPage, '\xFF');
    docs.reserve(docRecords * 16);
    texts.assign(static_cast<size_t>(kTextPages) * kPage, '\xFF');

    const char* phrases[] = {"Спасибо за покупку", "Доставка на дом", "Гарантия 12 месяцев", "Скидка по карте",
                             "Приходите еще", "Акция: третий товар в подарок", "Возврат по заявлению",
                             "Оплата банковской картой"};
    uint32_t mac = 1;
    auto macValue = [&] { return static_cast<uint32_t>(uniform(0, 999999)); };
    std::chrono::sys_days date = std::chrono::sys_days(std::chrono::year{2010} / 3 / 2);
    bool full = false;
    for (size_t d = 1; d <= dayCount; ++d, date += std::chrono::days(1)) {
        std::chrono::year_month_day ymd(date);
        uint64_t sums[4] = {0, 0, 0, 0};
        uint32_t firstAddress = static_cast<uint32_t>(docs.size());
        size_t target = docRecords * d / dayCount;
        for (int n = 0; !full && docs.size() / 16 < target; ++n) {
            int type = uniform(0, 99);
            type = type < 82 ? 0 : type < 88 ? 1 : type < 96 ? 2 : 3;
            int lines = uniform(1, 4);
            bool adjust = uniform(0, 4) == 0;
            int textCount = uniform(0, 3) == 0 ? uniform(1, 2) : 0;
            size_t records = 2 + lines + (adjust ? 1 : 0) + textCount;
            if (docs.size() / 16 + records > docRecords) {
                full = true;
                break;
            }
            ByteString body;
            int64_t total = 0;
            for (int l = 0; l < lines; ++l) {
                uint32_t amount = static_cast<uint32_t>(uniform(100, 500000));
                uint32_t quantity = static_cast<uint32_t>(uniform(1, 10) * 1000 + uniform(0, 2) * 250);
                total += amount;
                body += WithCrc(ByteString(1, '\1') + static_cast<char>(l + 1) + LE(amount, 4) + LE(quantity, 4) +
                                LE(docs.size() + 16 * (1 + l), 4) + '\0');
            }
            if (adjust) {
                uint32_t discount = uniform(0, 1) ? static_cast<uint32_t>(uniform(1, 50) * 10) : 0;
                uint32_t markup = discount == 0 ? static_cast<uint32_t>(uniform(1, 50) * 10) : 0;
                total += static_cast<int64_t>(markup) - discount;
                body += WithCrc(ByteString(1, '\2') + LE(discount, 4) + LE(markup, 4) + LE(0, 4) + LE(0, 2));
            }
            for (int t = 0; t < textCount; ++t) {
                if (g.Texts >= textCapacity) break;
                size_t block = g.Texts / kTextsPerBlock, index = g.Texts % kTextsPerBlock;
                uint32_t address = static_cast<uint32_t>(kTextBase + 256 * block + kTextRecord * index);
                ByteString text = Utf8ToCp866(phrases[uniform(0, 7)]);
                text.resize(kTextLength, ' ');
                ByteString rec = WithCrc(LE(mac + 1, 4) + static_cast<char>(0x10) + '\1' + text);
                texts.replace(block * 256 + index * kTextRecord, kTextRecord, rec);
                body += WithCrc(ByteString(1, '\3') + LE(address * 2, 4) + ByteString(10, '\0'));
                ++g.Texts;
            }
            total = std::max<int64_t>(total, 0);
            sums[type] += static_cast<uint64_t>(total);
            int minute = std::min(9 * 60 + n * 3, 23 * 60 + 59);
            docs += WithCrc(ByteString(1, '\5') + DateTime(ymd, minute / 60, minute % 60) + '\1' +
                            static_cast<char>(type) + LE(d, 2) + LE(static_cast<uint64_t>(total), 4) + '\0');
            docs += body;
            ++mac;
            docs += WithCrc(ByteString(1, '\4') + LE(mac, 4) + LE(macValue(), 4) + LE(0, 4) + LE(0, 2));
            ++g.Documents;
        }
        ++mac;
        ByteString day = WithCrc(LE(d, 2) + '\1' + LE(sums[0], 5) + LE(sums[1], 5) + LE(sums[2], 5) + LE(sums[3], 5) +
                                 DateTime(ymd, 23, 59) + LE(firstAddress, 4) + LE(mac, 4) + LE(macValue(), 4));
        days.replace((d - 1) / 6 * 256 + (d - 1) % 6 * 41, 41, day);
        ++g.Days;
    }
    // The rest of the document range: records of type 0, which the decoder passes over.
    g.Records = docs.size() / 16;
    docs.resize(docRecords * 16, '\0');
    g.Data.DocumentArea = std::move(docs);
    g.Data.TextArea = std::move(texts);

    TKorDumpHeader& h = g.Data.Header;
    h.EcrName = Utf8ToCp1251("ККМ ЭМУЛЯТОР-Ф");
    h.EcrSerial = "123456";
    h.EcrTaxID = "7701234567";
    h.EcrRegID = "12345678";
    h.ActivationDay = "0";
    h.EklzSerial = "1234567";
    h.EklzVersion = "EK10.03.21";
    h.CompanyName = Utf8ToCp1251("ЦТО \"Касса\"");
    return g;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs fn in a child process, so that its peak memory is its own; output goes to stdout.
bool InChild(const std::function<void()>& fn) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        try {
            fn();
        } catch (const std::exception& e) {
            std::printf("error: %s\n", e.what());
            std::fflush(stdout);
            _exit(1);
        }
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The whole file with read(2), nothing else: the floor for loading.
size_t PlainRead(const std::string& file) {
    int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + file);
    std::string buf(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
    lseek(fd, 0, SEEK_SET);
    size_t done = 0;
    while (done < buf.size()) {
        ssize_t n = read(fd, buf.data() + done, buf.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done;
}

template <class F>
double Best(int runs, F f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, Seconds(Clock::now() - t0));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--check") {
            check = true;
        } else if (!a.empty() && a[0] != '-' && file.empty()) {
            file = a;
        } else {
            std::fprintf(stderr, "usage: dump [--check] [FILE]\n");
            return 2;
        }
    }
    const bool removeFile = file.empty();
    if (file.empty())
        file = (std::filesystem::temp_directory_path() / ("bench_dump_" + std::to_string(getpid()) + ".dmp")).string();
    bool met = true;
    const std::string warmFile = file + ".empty";

    // Generation in a child, so that none of its memory counts below.
    bool generated = InChild([&] {
        auto t0 = Clock::now();
        TGenerated g = Generate();
        TKorDump dump;
        dump.Data = std::move(g.Data);
        DumpManager().SaveDumpToFile(dump, file);
        // A dump of the same device with nothing in its areas, to go through the whole load once first.
        TKorDump empty;
        empty.Data.ActivationArea = dump.Data.ActivationArea;
        empty.Data.Header = dump.Data.Header;
        DumpManager().SaveDumpToFile(empty, warmFile);
        std::printf("generated: %zu days, %zu documents in %zu records, %zu texts; %.2f s\n", g.Days, g.Documents,
                    g.Records, g.Texts, Seconds(Clock::now() - t0));
    });
    if (!generated) {
        std::printf("generation failed\n");
        return 1;
    }
    const double size = static_cast<double>(std::filesystem::file_size(file));
    const double mib = size / (1024.0 * 1024.0);
    std::printf("file: %s, %.0f bytes (%.1f MiB)\n\n", file.c_str(), size, mib);

    // Peak memory of one load, in a fresh child; its exit status says whether the target was met.
    // The load of an empty dump first, so that what the code of the load takes the first time it runs
    // (the signature key, library pages) does not count as the archive's memory.
    const bool memoryMet = InChild([&] {
        DumpManager().LoadDumpFromFile(warmFile);
        long before = PeakKiB();
        auto t0 = Clock::now();
        auto dump = DumpManager().LoadDumpFromFile(file);
        double took = Seconds(Clock::now() - t0);
        long after = PeakKiB();
        auto& kor = dynamic_cast<TKorDump&>(*dump);
        double peak = (after - before) * 1024.0;
        std::printf("load + decode (first run):  %.3f s; %zu days, %zu documents, %zu texts\n", took,
                    kor.Days.Count(), kor.Documents.Count(), kor.Texts.Count());
        std::printf("peak memory of the load:    %.1f MiB above the start = %.2f x the file  [target <= 2 x] %s\n",
                    peak / (1024.0 * 1024.0), peak / size, peak <= 2 * size ? "met" : "MISSED");
        if (peak > 2 * size) throw std::runtime_error("memory target missed");
    });
    met = met && memoryMet;

    // Times: best of three, the file in the page cache.
    size_t plainBytes = 0;
    double plain = Best(3, [&] { plainBytes = PlainRead(file); });
    double whole = Best(3, [&] { ReadWholeFile(file); });
    std::unique_ptr<TCustomDump> dump;
    double load = Best(3, [&] {
        dump.reset();
        dump = DumpManager().LoadDumpFromFile(file);
    });
    std::printf("plain read (read(2)):       %.3f s, %.0f MiB/s\n", plain, plainBytes / plain / (1024 * 1024));
    std::printf("ReadWholeFile:              %.3f s, %.0f MiB/s\n", whole, size / whole / (1024 * 1024));
    std::printf("load + decode (best of 3):  %.3f s, %.0f MiB/s = %.1f%% of the plain read  [target < 1 s] %s\n",
                load, size / load / (1024 * 1024), 100.0 * plain / load, load < 1.0 ? "met" : "MISSED");
    met = met && load < 1.0;

    auto& kor = dynamic_cast<TKorDump&>(*dump);
    uint32_t firstMac = UINT32_MAX, lastMac = 0;
    for (const TKorDocument& d : kor.Documents) {
        firstMac = std::min(firstMac, d.MacNumber);
        lastMac = std::max(lastMac, d.MacNumber);
    }
    struct TKind {
        const char* Name;
        TDumpReportParams Params;
        double Target;
    };
    const TKind kinds[] = {
        {"control tape, all days", {rkControlTape, 0, 0, false}, 0.4},
        {"control tape, range 0-9999", {rkControlTape, 0, 9999, true}, 0},
        {"day closings", {rkDayClosings, 0, 0, false}, 0},
        {"overall totals", {rkTotals, 0, 0, false}, 0},
        {"documents, all KPK numbers",
         {rkDocuments, static_cast<int32_t>(firstMac), static_cast<int32_t>(lastMac), true},
         0.4},
    };
    std::printf("\n");
    for (const TKind& k : kinds) {
        size_t length = 0;
        double cpu = 1e9;
        double took = Best(5, [&] {
            double c0 = ThreadCpuSeconds();
            length = DumpManager().ReportFromDump(*dump, k.Params).size();
            cpu = std::min(cpu, ThreadCpuSeconds() - c0);
        });
        std::printf("report %-28s %.3f s (processor %.3f s), %.1f MiB of text", k.Name, took, cpu,
                    length / (1024.0 * 1024.0));
        if (k.Target > 0) {
            std::printf("  [target <= %.1f s] %s", k.Target, took <= k.Target ? "met" : "MISSED");
            met = met && took <= k.Target;
        }
        std::printf("\n");
    }
    std::printf("\npeak memory of this process: %.1f MiB\n", PeakKiB() / 1024.0);
    if (removeFile) std::filesystem::remove(file);
    std::filesystem::remove(warmFile);
    return check && !met ? 1 : 0;
}
