// Fuzzes the report listings over a range, as `cronal report --kind K --range A-B` makes them: the
// range text is parsed, the dump file is loaded and the listing of that range is built and written.
// Any range text and any data dump give a listing, a refused range (exit 2) or a refused dump
// (exit 1), never a crash, an exception or a hang; a listing that is written carries a signature
// that checks (all kinds but the overall totals).
//
// Input: byte 0 chooses the listing (bits 0-1: tape, z, totals, docs) and whether a range is given
// (bit 2 clear); the range text follows up to the first line feed; the rest is the body of a data
// dump file, which is given a valid signature so that it reaches the decoder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/Errors.h"
#include "testprog/DocSignature.h"
#include "testprog/dump/CustomDump.h"
#include "testprog/dump/DumpCommands.h"
#include "testprog/dump/VKReportFile.h"

using namespace cronal;
using namespace cronal::tst;

namespace {

// Scratch files, one pair per process, removed after each input.
std::string ScratchFile(const char* extension) {
    return "/tmp/fuzz_reportrange." + std::to_string(::getpid()) + extension;
}

void Write(const std::string& name, const ByteString& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& name) { return std::ifstream(name).good(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kKinds[] = {"tape", "z", "totals", "docs"};
    const std::string kind = kKinds[data[0] & 3];
    const bool rangeGiven = (data[0] & 4) == 0;

    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t lineEnd = rest.find('\n');
    std::string range = rest.substr(0, lineEnd);
    ByteString body = lineEnd == std::string::npos ? ByteString() : rest.substr(lineEnd + 1);
    if (!rangeGiven) range.clear();

    static const std::string dumpFile = ScratchFile(".dmp");
    static const std::string reportFile = ScratchFile(".txt");
    Write(dumpFile, ByteString(1, static_cast<char>(dtKorDump)) + body + TDocSignature::Sign(body));
    std::remove(reportFile.c_str());

    std::ostringstream out, err;
    int rc = RunReport(dumpFile, kind, range, reportFile, out, err);
    if (rc != 0 && rc != 1 && rc != 2) __builtin_trap();
    if (rc == 2 && !rangeGiven) __builtin_trap();  // only a range can be refused as usage
    if (rc != 0 && Exists(reportFile)) __builtin_trap();  // a refused report writes nothing
    if (rc == 0) {
        if (!Exists(reportFile)) __builtin_trap();
        if (kind != "totals") {
            try {
                TVKReportFile::CheckReportFile(reportFile);
            } catch (const Exception&) {
                __builtin_trap();  // a listing just written must pass its own check
            }
        }
    }
    std::remove(reportFile.c_str());
    std::remove(dumpFile.c_str());
    return 0;
}
