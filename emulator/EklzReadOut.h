// What the device reads back out of its archive: documents, the control tape of a day, day results,
// reports over days or dates and the activation record, each as a sequence of lines. A binary request
// gets fragments (a code byte and its data), a text request readable CP866 lines; the first line is
// the request's answer and the rest follow one per "read on" request.
//
// Fragment codes:
//   1  document header: type, date (5 BCD), operator
//   2  department line: department, quantity (BCD 4, thousandths), amount (BCD 5, kopecks)
//   3  free text: binding code, department, text
//   4  discount (BCD 5)          5  markup (BCD 5)          6  document total (BCD 5)
//   7  activation: ECR serial (12 characters), EKLZ serial (BCD 5), taxpayer number (BCD 6)
//   8  activation: date (5 BCD), registration number (BCD 6), day number (BIN 2)
//   9  totals of one day: sales, purchases, sale returns, purchase returns (4 x BCD 6)
//  10  totals of a report range (4 x BCD 6)
//  11  KPK: number (BCD 4), value (BCD 3)
//  12  department of a department report (1 byte)
//  13  ECR name of the activation (TextLength characters)
//  14  day closing: day number (BIN 2), date (5 BCD), operator
#pragma once

#include <cstdint>
#include <vector>

#include "emulator/ArchiveMemory.h"

namespace cronal::emu {

struct TReadOut {
    std::vector<ByteString> Lines;
    size_t Next = 0;
    bool Empty() const { return Lines.empty(); }
};

// The arguments of a report request.
struct TReportRequest {
    uint8_t Code = 0;  // bit 0: short; bit 1: by day numbers; bit 2: all departments
    bool ByDays = false;
    uint16_t Day1 = 0, Day2 = 0;
    TEmuDateTime Date1, Date2;  // only year, month and day count
    bool OneDepartment = false;
    uint8_t Department = 0;
    bool Short() const { return (Code & 1) != 0; }
};

namespace ReadOut {

TReadOut Document(const TArchive& archive, const TStoredDocument& doc, bool text);
// Every document of the day, then its closing when the day is closed; empty when there is nothing.
TReadOut ControlTape(const TArchive& archive, uint16_t day, bool text);
TReadOut DayResult(const TDayRecord& day, bool text);
// Empty when no closed day falls into the range.
TReadOut Report(const TArchive& archive, const TReportRequest& request, bool text);
TReadOut Activation(const TActivationRecord& rec, uint64_t eklzSerial, bool text);

// Single lines shared with the direct text answers.
ByteString KpkText(uint32_t number, uint32_t value);
ByteString Row(const std::string& left, const std::string& right);
const char* DocTypeName(uint8_t type);

}  // namespace ReadOut

}  // namespace cronal::emu
