// What a dump reading that did not end leaves behind: the pages read so far, which dump they belong to
// (kind and page range) and which device they came from (the EKLZ serial number), so that a later
// reading of the same dump from the same device can go on from there.
//
// File form (integers little-endian, signed 32-bit):
//   8 bytes  "CRDPART1"
//   4        dump kind: 0 data dump, 1 full dump, 2 fragment dump
//   4, 4     first and last page of the range read (a data dump: the device's whole memory)
//   1 + n    EKLZ serial number: its length n, then n characters (n = 0: not known)
//   4        number of pages P
//   P times  page number (4), length L (4), the L bytes of the page; page numbers increasing
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/Types.h"

namespace cronal::tst {

// Pages of a reading by page number.
using TDumpPages = std::map<int32_t, ByteString>;

struct TPartialDump {
    // The largest file of this form a reading can leave: every page of the memory (65536 of 512
    // bytes) with its number and length, after the longest header.
    static constexpr uint64_t MaxFileSize = 8 + 4 + 4 + 4 + 1 + 255 + 4 + 65536ull * (4 + 4 + 512);

    int32_t DumpKind = 0;
    int32_t FirstPage = 0;
    int32_t LastPage = -1;
    std::string Serial;
    TDumpPages Pages;

    ByteString ToBytes() const;
    // "Неверный формат файла незавершенного чтения" for anything but a whole file of this form.
    static TPartialDump FromBytes(const ByteString& content);
    // The content starts as a file of this form does.
    static bool IsPartialFile(const ByteString& content);
};

// "дамп данных", "полный дамп", "неполный дамп" for the dump kinds 0, 1 and 2.
std::string DumpKindName(int32_t dumpKind);

}  // namespace cronal::tst
