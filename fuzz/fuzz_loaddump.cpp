// Fuzzes loading dump files: any bytes, read from a file as LoadDumpFromFile reads them, give a dump or
// one of the documented errors (cronal::Exception and its kinds), never a crash, another exception or a
// hang. Since a data dump's signature stops nearly every input before the decoder, an input whose type
// byte says data dump is loaded a second time with a valid signature in place of its last 128 bytes;
// a data dump that loads is saved and loaded again and must come back the same, and every listing is
// built from it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/Errors.h"
#include "testprog/DocSignature.h"
#include "testprog/dump/CustomDump.h"
#include "testprog/dump/DumpManager.h"
#include "testprog/dump/KorDumpReport.h"

using namespace cronal;
using namespace cronal::tst;

namespace {

// One scratch file per process, removed after each input.
const std::string& TempFile() {
    static const std::string name = "/tmp/fuzz_loaddump." + std::to_string(::getpid()) + ".dmp";
    return name;
}

void Write(const std::string& name, const ByteString& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool SameData(const TKorDumpData& a, const TKorDumpData& b) {
    return a.Header == b.Header && a.ActivationArea == b.ActivationArea && a.DayArea == b.DayArea &&
           a.DocumentArea == b.DocumentArea && a.TextArea == b.TextArea;
}

// A loaded data dump: saved and loaded again it is the same; every listing can be built from it.
void Exercise(const TKorDump& dump) {
    ByteString file(1, static_cast<char>(dtKorDump));
    dump.SaveToStream(file);
    TKorDump again;
    again.LoadFromStream(file);  // a dump just saved must load
    if (!SameData(dump.Data, again.Data) || dump.Days.Count() != again.Days.Count() ||
        dump.Documents.Count() != again.Documents.Count() || dump.Texts.Count() != again.Texts.Count())
        __builtin_trap();

    TKorDumpReport report(dump);
    for (int32_t kind : {rkControlTape, rkDayClosings, rkTotals}) report.CreateReport({kind, 0, 0, false});
    report.CreateReport({rkControlTape, 0, 40, true});
    report.CreateReport({rkDocuments, 0, 40, true});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteString input(reinterpret_cast<const char*>(data), size);

    // As a file, as the program reads it.
    Write(TempFile(), input);
    try {
        auto dump = DumpManager().LoadDumpFromFile(TempFile());
        if (auto kor = dynamic_cast<TKorDump*>(dump.get())) Exercise(*kor);
    } catch (const Exception&) {
    }
    std::remove(TempFile().c_str());

    // A data dump with a valid signature over its bytes, to reach the decoder.
    if (size > 0 && (data[0] == dtKorDump || data[0] == dtKorDumpOld)) {
        size_t rest = size - 1;
        ByteString body = input.substr(1, rest - std::min<size_t>(rest, TKorDump::kSignatureSize));
        ByteString file = input.substr(0, 1) + body + TDocSignature::Sign(body);
        TKorDump dump;
        bool loaded = false;
        try {
            dump.LoadFromStream(file);
            loaded = true;
        } catch (const Exception&) {
        }
        if (loaded) Exercise(dump);
    }
    return 0;
}
