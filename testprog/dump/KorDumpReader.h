// Turns the raw areas of a data dump into its collections: the activation, the day totals, the
// documents with their lines and the free texts. Record-level damage is noted in the diagnostic listing
// and skipped; a missing or unreadable activation ends the decoding with an error. The listing is only
// built when asked for, since nobody reads it otherwise.
#pragma once

#include <string>
#include <vector>

#include "testprog/dump/CustomDump.h"

namespace cronal::tst {

class TKorDumpReader {
public:
    static constexpr uint32_t kTextAddressBase = 0xE06300;

    explicit TKorDumpReader(TKorDump& dump, bool keepLog = false) : dump_(dump), keepLog_(keepLog) {}

    // Takes the data by value: a caller that hands it over with std::move spares a copy of the areas.
    void Decode(TKorDumpData data);
    // The diagnostic listing of the last Decode (UTF-8 lines); empty unless asked for.
    const std::vector<std::string>& Log() const { return log_; }

    // The activation record from the first 80 bytes of an ActivationArea.
    static TCrActivationResult DecodeActivation(const ByteString& area);

private:
    void DecodeTexts();
    void DecodeDays();
    void DecodeDocuments();
    void Add(std::string line) {
        if (keepLog_) log_.push_back(std::move(line));
    }

    TKorDump& dump_;
    bool keepLog_;
    std::vector<std::string> log_;
};

}  // namespace cronal::tst
