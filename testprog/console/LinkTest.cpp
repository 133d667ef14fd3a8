/*
 * Measures the serial link by repeating a text read until stopped, and turns the counters into
 * report rows and aligned text lines. Run first resets the device's connection and statistics. It
 * updates the derived figures after each exchange and passes them to OnStatistics, including when
 * an exception leaves the loop.
 */
#include "testprog/console/LinkTest.h"

#include <algorithm>
#include <string>

#include "testprog/ServiceText.h"

namespace cronal::tst {

namespace {

const size_t kValueColumn = 26;  // in characters, where the values of LinkTestLines start

size_t Utf8Length(const std::string& text) {
    // Counts characters rather than bytes by skipping UTF-8 continuation bytes.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::vector<TLinkTestRow> LinkTestRows(const TLinkStatistics& s, std::chrono::milliseconds elapsed) {
    return {
        {"Количество команд:", std::to_string(s.Commands)},
        {"Количество переповторов:", std::to_string(s.Retries)},
        {"Количество ошибок:", std::to_string(s.Errors)},
        {"Скорость, команд/c:", std::to_string(s.Speed)},
        {"Время команды, мс.:", std::to_string(s.CommandTime)},
        {"Процент ошибок:", std::to_string(s.ErrorPercent) + " %"},
        {"Время теста, секунд:", ElapsedText(elapsed, true)},
    };
}

std::vector<std::string> LinkTestLines(const std::string& connection, const TLinkStatistics& s,
                                       std::chrono::milliseconds elapsed) {
    std::vector<std::string> lines;
    if (!connection.empty()) lines.push_back("Параметры связи: " + connection);
    for (const TLinkTestRow& row : LinkTestRows(s, elapsed)) {
        size_t length = Utf8Length(row.Caption);
        // "Количество команд:" is 18 characters, so 8 blanks put its value at column 26. A caption
        // of 26 characters or more gets a single blank.
        lines.push_back(row.Caption + std::string(length < kValueColumn ? kValueColumn - length : 1, ' ') + row.Value);
    }
    return lines;
}

TLinkStatistics TLinkTest::Run(ICrDevice& device, const std::atomic<bool>& stop) {
    auto now = [this] { return Clock ? Clock() : std::chrono::steady_clock::now(); };
    TLinkStatistics s;
    auto publish = [&] {
        if (OnStatistics) OnStatistics(s);
    };
    try {
        auto start = now();
        device.ConnectionReset();
        device.ResetStatistics();
        while (!stop) {
            std::string text;
            int32_t r = device.ReadSerialTxt(text);
            // The exchange a stop cut short (CancelIO) is neither a command nor a link error.
            if (r == -2 && stop) break;
            ++s.Commands;
            if (r != 0) ++s.Errors;
            // Example: 250 commands with 5 errors in 5000 ms give a speed of 50, an error percent
            // of 2 and a command time of 20 ms.
            int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now() - start).count();
            // Within the first millisecond nothing is derived or published, and StopOnError is not
            // checked.
            if (elapsed != 0) {
                s.Speed = static_cast<int32_t>(s.Commands * 1000LL / elapsed);
                s.ErrorPercent = s.Errors * 100 / s.Commands;
                s.Retries = device.StatisticsRetryCount();
                s.CommandTime = static_cast<int32_t>(elapsed / s.Commands);
                if (r != 0 && StopOnError) break;
                publish();
            }
        }
    } catch (...) {
        // The last figures reach the display before the exception is passed on.
        publish();
        throw;
    }
    publish();
    return s;
}

}  // namespace cronal::tst
