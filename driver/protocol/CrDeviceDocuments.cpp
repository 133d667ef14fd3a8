// The EKLZ commands of documents and days (operations, storno, discount, charge, free text,
// closing), reports, day results, control tape, documents, reading on and dump pages.
#include "driver/protocol/CrDevice.h"

#include <string>

#include "common/CodePage.h"
#include "common/StrUtils.h"
#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/CrDeviceCommandsUtils.h"
#include "driver/protocol/ResultCodes.h"

namespace cronal {

namespace {

// Command codes of the four registration operations. The storno forms send StornoCode first and
// then one of these, so the same constant names both the operation and the operation being
// cancelled.
constexpr uint8_t SaleCode = 0x10;
constexpr uint8_t BuyCode = 0x11;
constexpr uint8_t RetSaleCode = 0x12;
constexpr uint8_t RetBuyCode = 0x13;
constexpr uint8_t StornoCode = 0x18;
constexpr uint8_t ReportCode = 0x22;
// ReportHead ORs this into ReportCode. The day result, control tape, document and closing builders
// write out the same pairs directly, for example 0x23 and 0xA3, or 0x19 and 0x99.
constexpr uint8_t TextVariant = 0x80;  // a text variant has the binary code plus 0x80

// Department (byte), quantity in thousandths (BCD 4) and amount in kopecks (BCD 5), each
// rounded to the nearest unit of its field.
ByteString OperationBlock(int64_t department, double quantity, double amount) {
    // The checks run in the order department, quantity, amount, so the first bad argument names
    // the error, and nothing is built until all three pass.
    cmd::CheckRange(department, "Department", 0, 0xFF);
    cmd::CheckReal(quantity, "Quantity", 0, 99999.999);
    cmd::CheckReal(amount, "Amount", 0, 99999999.99);
    ByteString block(1, static_cast<char>(department));
    // Worked example: a quantity of 1.5 scales to 1500 and an amount of 12.34 to 1234 kopecks.
    // With the department byte the block is 1 + 4 + 5 = 10 bytes.
    block += IntToBCD(cmd::ScaleRound(quantity, 1000), 4);
    block += cmd::EncodeMoney(amount, 5);
    return block;
}

// The caller's own operation code as one byte. It is range-checked under "Code" before any
// argument of the block, so a bad code is reported first.
ByteString OperationCode(int64_t code) {
    cmd::CheckRange(code, "Code", 0, 0xFF);
    return ByteString(1, static_cast<char>(code));
}

// The closing date and the operator number (a plain byte, 0..99).
ByteString ClosingData(uint8_t command, const std::string& date, int64_t operatorNumber) {
    // The date is parsed and checked before the operator, so a bad date is reported first. The
    // result is one command byte, five date bytes and one operator byte: seven bytes in all.
    ByteString data = cmd::Bytes({command}) + cmd::DateTimeBytes(date, "Date");
    cmd::CheckRange(operatorNumber, "Operator", 0, 0xFF);
    cmd::CheckRange(operatorNumber, "Operator", 0, 99);
    data += static_cast<char>(operatorNumber);
    return data;
}

// Report request data: the command, the report code, then the dates or day numbers, and the
// department for the department reports.
ByteString ReportHead(bool text, int64_t code) {
    // The two-byte head holds the report command, with the text bit when `text` is set, followed
    // by the caller's report code.
    cmd::CheckRange(code, "Code", 0, 0xFF);
    return cmd::Bytes({static_cast<uint8_t>(text ? ReportCode | TextVariant : ReportCode), static_cast<uint8_t>(code)});
}

// Date reports are the two-byte head followed by three BCD bytes for each date, eight bytes in
// all. date1 is parsed and checked before date2.
ByteString DatesReport(bool text, int64_t code, const std::string& date1, const std::string& date2) {
    ByteString data = ReportHead(text, code);
    data += cmd::DateBytes(date1, "Date1");
    data += cmd::DateBytes(date2, "Date2");
    return data;
}

// Day reports are the head followed by each day number as two binary bytes, six bytes in all. Both
// days are range-checked before either is appended.
ByteString DaysReport(bool text, int64_t code, int64_t day1, int64_t day2) {
    ByteString data = ReportHead(text, code);
    cmd::CheckRange(day1, "Day1", 0, 0xFFFF);
    cmd::CheckRange(day2, "Day2", 0, 0xFFFF);
    data += IntToBin(2, static_cast<uint64_t>(day1));
    data += IntToBin(2, static_cast<uint64_t>(day2));
    return data;
}

// Takes the built request by value and appends one department byte. A date report grows to nine
// bytes and a day report to seven.
ByteString WithDepartment(ByteString data, int64_t department) {
    cmd::CheckRange(department, "Department", 0, 0xFF);
    data += static_cast<char>(department);
    return data;
}

// Day result request: 0x23, or 0xA3 for the text variant, then the result code and the day number
// as two binary bytes. The code is checked before the day.
ByteString DayResultData(bool text, int64_t code, int64_t dayNumber) {
    cmd::CheckRange(code, "Code", 0, 0xFF);
    cmd::CheckRange(dayNumber, "DayNumber", 0, 0xFFFF);
    return cmd::Bytes({static_cast<uint8_t>(text ? 0xA3 : 0x23), static_cast<uint8_t>(code)}) +
           IntToBin(2, static_cast<uint64_t>(dayNumber));
}

// Control tape request for one day: 0x20 or 0xA0, then the day number as two binary bytes, three
// bytes in all.
ByteString JournalData(bool text, int64_t dayNumber) {
    cmd::CheckRange(dayNumber, "DayNumber", 0, 0xFFFF);
    return cmd::Bytes({static_cast<uint8_t>(text ? 0xA0 : 0x20)}) + IntToBin(2, static_cast<uint64_t>(dayNumber));
}

// Document request: 0x21 or 0xA1, then the number as four BCD bytes. The upper limit 99999999 is
// the largest value eight BCD digits can hold.
ByteString DocumentData(bool text, int64_t macNumber) {
    cmd::CheckRange(macNumber, "MacNumber", 0, 99999999);
    return cmd::Bytes({static_cast<uint8_t>(text ? 0xA1 : 0x21)}) + IntToBCD(macNumber, 4);
}

}  // namespace

// ---- Registration of a document ----

void TCrDevice::Sale(int64_t department, double quantity, double amount) {
    // Eleven bytes in all: the operation code and the ten-byte block. The answer data returned by
    // Run is not used by any of the registration methods.
    cmd::Run(*this, cmd::Bytes({SaleCode}) + OperationBlock(department, quantity, amount));
}

void TCrDevice::Buy(int64_t department, double quantity, double amount) {
    cmd::Run(*this, cmd::Bytes({BuyCode}) + OperationBlock(department, quantity, amount));
}

void TCrDevice::RetSale(int64_t department, double quantity, double amount) {
    cmd::Run(*this, cmd::Bytes({RetSaleCode}) + OperationBlock(department, quantity, amount));
}

void TCrDevice::RetBuy(int64_t department, double quantity, double amount) {
    cmd::Run(*this, cmd::Bytes({RetBuyCode}) + OperationBlock(department, quantity, amount));
}

// Same layout as Sale, with the caller's code in place of SaleCode. RegOperation(0x10, ...)
// therefore sends exactly the bytes of Sale.
void TCrDevice::RegOperation(int64_t code, int64_t department, double quantity, double amount) {
    ByteString data = OperationCode(code);
    cmd::Run(*this, data + OperationBlock(department, quantity, amount));
}

// Storno requests are one byte longer than registrations: StornoCode, then the code of the
// operation being cancelled, then the same ten-byte block.
void TCrDevice::StornoSale(int64_t department, double quantity, double amount) {
    cmd::Run(*this, cmd::Bytes({StornoCode, SaleCode}) + OperationBlock(department, quantity, amount));
}

void TCrDevice::StornoBuy(int64_t department, double quantity, double amount) {
    cmd::Run(*this, cmd::Bytes({StornoCode, BuyCode}) + OperationBlock(department, quantity, amount));
}

void TCrDevice::StornoRetSale(int64_t department, double quantity, double amount) {
    cmd::Run(*this, cmd::Bytes({StornoCode, RetSaleCode}) + OperationBlock(department, quantity, amount));
}

void TCrDevice::StornoRetBuy(int64_t department, double quantity, double amount) {
    cmd::Run(*this, cmd::Bytes({StornoCode, RetBuyCode}) + OperationBlock(department, quantity, amount));
}

// For example, StornoOperation(0x10, ...) sends the same twelve bytes as StornoSale, because
// SaleCode is 0x10.
void TCrDevice::StornoOperation(int64_t code, int64_t department, double quantity, double amount) {
    ByteString data = cmd::Bytes({StornoCode}) + OperationCode(code);
    cmd::Run(*this, data + OperationBlock(department, quantity, amount));
}

// The amount goes straight to EncodeMoney as five BCD bytes of kopecks, with no CheckReal. A
// too-large or negative amount therefore fails in the encoder, not under an "Amount" label.
void TCrDevice::Discount(double amount) { cmd::Run(*this, cmd::Bytes({0x16}) + cmd::EncodeMoney(amount, 5)); }

// Same six-byte layout as Discount, with command 0x17 and the same encoder-only checking of the
// amount.
void TCrDevice::Charge(double amount) { cmd::Run(*this, cmd::Bytes({0x17}) + cmd::EncodeMoney(amount, 5)); }

void TCrDevice::WriteText(int64_t code, int64_t department, const std::string& text) {
    // Both bytes are checked before the text is converted, so a bad code or department is reported
    // even when the text is empty.
    cmd::CheckRange(code, "Code", 0, 0xFF);
    cmd::CheckRange(department, "Department", 0, 0xFF);
    // The line width applies to the device's single-byte form of the text.
    ByteString data = cmd::Bytes({0x04, static_cast<uint8_t>(code), static_cast<uint8_t>(department)});
    // Example: a Cyrillic letter is two bytes in UTF-8 but one in CP866, so aligning after
    // conversion keeps the padding counted in device bytes.
    data += AlignLeft(Utf8ToCp866(text), TextLength());
    cmd::Run(*this, data);
}

// The answer data of command 0x19 is handed to DecodeMac, which reads the КПК number and value of
// the closed document from it.
TCrMac TCrDevice::CloseDocument(const std::string& date, int64_t operatorNumber) {
    return cmd::DecodeMac(cmd::Run(*this, ClosingData(0x19, date, operatorNumber)));
}

// The text variant 0x99 uses the same seven-byte layout but yields the whole answer as UTF-8 in
// `text` instead of a decoded TCrMac.
void TCrDevice::CloseDocumentTxt(const std::string& date, int64_t operatorNumber, std::string& text) {
    cmd::RunText(*this, ClosingData(0x99, date, operatorNumber), text);
}

// Closing a day uses the seven-byte closing layout with command 0x09. Its answer data is
// discarded.
void TCrDevice::CloseDay(const std::string& date, int64_t operatorNumber) {
    cmd::Run(*this, ClosingData(0x09, date, operatorNumber));
}

// ---- Reports: fragments of raw bytes, or the converted text ----

TCrText TCrDevice::ReadDateReport(int64_t code, const std::string& date1, const std::string& date2) {
    // Report fragments are returned with convert false, so their data stays as the device sent it.
    // The control tape and document readers pass true instead.
    return cmd::DecodeFragment(cmd::Run(*this, DatesReport(false, code, date1, date2)), false);
}

void TCrDevice::ReadDateReportTxt(int64_t code, const std::string& date1, const std::string& date2,
                                  std::string& text) {
    cmd::RunText(*this, DatesReport(true, code, date1, date2), text);
}

TCrText TCrDevice::ReadFullDateReport(const std::string& date1, const std::string& date2) {
    // Report code 4. The short date form passes 5, the full and short day forms 6 and 7, and the
    // department forms 0 to 3.
    return ReadDateReport(4, date1, date2);
}

void TCrDevice::ReadFullDateReportTxt(const std::string& date1, const std::string& date2, std::string& text) {
    ReadDateReportTxt(4, date1, date2, text);
}

TCrText TCrDevice::ReadShortDateReport(const std::string& date1, const std::string& date2) {
    return ReadDateReport(5, date1, date2);
}

void TCrDevice::ReadShortDateReportTxt(const std::string& date1, const std::string& date2, std::string& text) {
    ReadDateReportTxt(5, date1, date2, text);
}

TCrText TCrDevice::ReadDayReport(int64_t code, int64_t day1, int64_t day2) {
    return cmd::DecodeFragment(cmd::Run(*this, DaysReport(false, code, day1, day2)), false);
}

void TCrDevice::ReadDayReportTxt(int64_t code, int64_t day1, int64_t day2, std::string& text) {
    cmd::RunText(*this, DaysReport(true, code, day1, day2), text);
}

TCrText TCrDevice::ReadFullDayReport(int64_t day1, int64_t day2) { return ReadDayReport(6, day1, day2); }

void TCrDevice::ReadFullDayReportTxt(int64_t day1, int64_t day2, std::string& text) {
    ReadDayReportTxt(6, day1, day2, text);
}

TCrText TCrDevice::ReadShortDayReport(int64_t day1, int64_t day2) { return ReadDayReport(7, day1, day2); }

void TCrDevice::ReadShortDayReportTxt(int64_t day1, int64_t day2, std::string& text) {
    ReadDayReportTxt(7, day1, day2, text);
}

TCrText TCrDevice::ReadDateDepartmentReport(int64_t code, const std::string& date1, const std::string& date2,
                                            int64_t department) {
    // The head and dates are checked and built first, and only then is the department checked and
    // appended. A bad date is therefore reported before a bad department.
    ByteString data = WithDepartment(DatesReport(false, code, date1, date2), department);
    return cmd::DecodeFragment(cmd::Run(*this, data), false);
}

void TCrDevice::ReadDateDepartmentReportTxt(int64_t code, const std::string& date1, const std::string& date2,
                                            int64_t department, std::string& text) {
    cmd::RunText(*this, WithDepartment(DatesReport(true, code, date1, date2), department), text);
}

TCrText TCrDevice::ReadFullDateDepartmentReport(const std::string& date1, const std::string& date2,
                                                int64_t department) {
    // Department code 0, the full date form. The short date form passes 1, and the day forms 2 and
    // 3.
    return ReadDateDepartmentReport(0, date1, date2, department);
}

void TCrDevice::ReadFullDateDepartmentReportTxt(const std::string& date1, const std::string& date2,
                                                int64_t department, std::string& text) {
    ReadDateDepartmentReportTxt(0, date1, date2, department, text);
}

TCrText TCrDevice::ReadShortDateDepartmentReport(const std::string& date1, const std::string& date2,
                                                 int64_t department) {
    return ReadDateDepartmentReport(1, date1, date2, department);
}

void TCrDevice::ReadShortDateDepartmentReportTxt(const std::string& date1, const std::string& date2,
                                                 int64_t department, std::string& text) {
    ReadDateDepartmentReportTxt(1, date1, date2, department, text);
}

TCrText TCrDevice::ReadDayDepartmentReport(int64_t code, int64_t day1, int64_t day2, int64_t department) {
    ByteString data = WithDepartment(DaysReport(false, code, day1, day2), department);
    return cmd::DecodeFragment(cmd::Run(*this, data), false);
}

void TCrDevice::ReadDayDepartmentReportTxt(int64_t code, int64_t day1, int64_t day2, int64_t department,
                                           std::string& text) {
    cmd::RunText(*this, WithDepartment(DaysReport(true, code, day1, day2), department), text);
}

TCrText TCrDevice::ReadFullDayDepartmentReport(int64_t day1, int64_t day2, int64_t department) {
    return ReadDayDepartmentReport(2, day1, day2, department);
}

void TCrDevice::ReadFullDayDepartmentReportTxt(int64_t day1, int64_t day2, int64_t department, std::string& text) {
    ReadDayDepartmentReportTxt(2, day1, day2, department, text);
}

TCrText TCrDevice::ReadShortDayDepartmentReport(int64_t day1, int64_t day2, int64_t department) {
    return ReadDayDepartmentReport(3, day1, day2, department);
}

void TCrDevice::ReadShortDayDepartmentReportTxt(int64_t day1, int64_t day2, int64_t department,
                                                std::string& text) {
    ReadDayDepartmentReportTxt(3, day1, day2, department, text);
}

// ---- Day results, control tape, documents ----

TCrText TCrDevice::ReadDayResult(int64_t code, int64_t dayNumber) {
    // Same fragment decoding as the reports, with convert false.
    return cmd::DecodeFragment(cmd::Run(*this, DayResultData(false, code, dayNumber)), false);
}

void TCrDevice::ReadDayResultTxt(int64_t code, int64_t dayNumber, std::string& text) {
    cmd::RunText(*this, DayResultData(true, code, dayNumber), text);
}

TCrText TCrDevice::ReadJournal(int64_t dayNumber) {
    // Control tape fragments are decoded with convert true, unlike report and day result
    // fragments.
    return cmd::DecodeFragment(cmd::Run(*this, JournalData(false, dayNumber)), true);
}

void TCrDevice::ReadJournalTxt(int64_t dayNumber, std::string& text) {
    cmd::RunText(*this, JournalData(true, dayNumber), text);
}

TCrText TCrDevice::ReadDocument(int64_t macNumber) {
    // Document fragments are also decoded with convert true. The number is checked against the
    // eight-digit BCD range before sending.
    return cmd::DecodeFragment(cmd::Run(*this, DocumentData(false, macNumber)), true);
}

void TCrDevice::ReadDocumentTxt(int64_t macNumber, std::string& text) {
    cmd::RunText(*this, DocumentData(true, macNumber), text);
}

// ---- Reading on and dump pages ----

void TCrDevice::ReadTextLine(ByteString& data) {
    // `data` receives the answer before the code is passed to Check, and it is left empty when the
    // answer frame itself was damaged or short.
    const int32_t code = cmd::SendForAnswer(*this, cmd::Bytes({0x05}), data);
    Check(code);
}

void TCrDevice::ReadDump(int64_t pageNumber, ByteString& data) {
    // The page number goes out as two binary bytes, which limits it to 0..65535.
    cmd::CheckRange(pageNumber, "номера страницы", 0, 0xFFFF);
    // Mode 1 marks a dump page exchange, whose raw answer carries the 512 page bytes after the
    // answer frame.
    const int32_t code =
        cmd::SendForAnswer(*this, cmd::Bytes({0x03}) + IntToBin(2, static_cast<uint64_t>(pageNumber)), data, 1);
    Check(code);
    // A page is 512 bytes: a shorter successful answer is refused like any short answer.
    CheckLength(data, DumpPageSize);
    // Anything past 512 bytes is cut off, so a call that gets this far leaves exactly one page in
    // `data`.
    data.resize(DumpPageSize);
}

}  // namespace cronal
