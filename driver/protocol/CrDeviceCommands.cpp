// The EKLZ commands of state, identity, activation and service: each checks its arguments,
// builds the command bytes, runs one exchange through Send and Check, and decodes the answer.
// The document, report, control tape and dump commands are in CrDeviceDocuments.cpp; both use
// the helpers of CrDeviceCommandsUtils.h.
#include "driver/protocol/CrDevice.h"

#include <iterator>
#include <string>

#include "common/CodePage.h"
#include "common/Errors.h"
#include "common/StrUtils.h"
#include "driver/protocol/CrDeviceCommandsUtils.h"
#include "driver/protocol/DriverError.h"
#include "driver/protocol/ResultCodes.h"

namespace cronal {

namespace {

// The activation block: date, cash register serial, taxpayer and registration numbers, the
// day number, the name's width and the name right-aligned in it.
ByteString ActivationBlock(const TCrActivation& a) {
    ByteString block = cmd::DateTimeBytes(a.Date, "Date");
    cmd::CheckRangeU(a.EcrSerial, "EcrSerial", 0, 999999999999ULL);
    cmd::CheckRangeU(a.EcrTaxID, "EcrTaxID", 0, 999999999999ULL);
    cmd::CheckRangeU(a.EcrRegID, "EcrRegID", 0, 999999999999ULL);
    cmd::CheckRange(a.DayNumber, "DayNumber", 0, 0xFFFF);  // the width of its field first
    cmd::CheckRange(a.DayNumber, "DayNumber", 0, 9999);
    cmd::CheckRange(a.TextLength, "TextLength", 0, 0xFF);
    cmd::CheckRange(a.TextLength, "TextLength", 0, 99);

    const size_t width = static_cast<size_t>(a.TextLength);
    block += AddLeadingZeros(std::to_string(a.EcrSerial), 12);
    block += IntToBCD(static_cast<int64_t>(a.EcrTaxID), 6);
    block += IntToBCD(static_cast<int64_t>(a.EcrRegID), 6);
    block += IntToBin(2, static_cast<uint64_t>(a.DayNumber));
    block += static_cast<char>(width);
    ByteString name = Utf8ToCp866(a.EcrName).substr(0, width);
    block += ByteString(width - name.size(), ' ') + name;
    return block;
}

// Device rate codes of the interface parameters command, by baud rate.
int BaudRateCode(int64_t baudRate) {
    static const int64_t rates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (int i = 0; i < static_cast<int>(std::size(rates)); ++i)
        if (rates[i] == baudRate) return i;
    RaiseError(ResultInvalidBaudRate);
}

}  // namespace

// ---- State and identity ----

TCrStatus1 TCrDevice::ReadStatus1() {
    ByteString a = cmd::Run(*this, cmd::Bytes({0x07, 0x01}));
    CheckLength(a, 20);
    TCrStatus1 s;
    s.DocTotal = cmd::DecodeMoney(a, 0, 5);
    s.DocDate = cmd::DecodeDateTime(a, 5);
    s.MacNumber = static_cast<int32_t>(BCDToInt(a, 10, 4));
    s.DeviceSerial = std::to_string(BCDToInt(a, 14, 5));
    const uint8_t flags = static_cast<uint8_t>(a[19]);
    s.Flags = flags;
    s.DocType = flags & 0x03;
    s.IsArcOpened = flags & 0x04;
    s.IsActivated = flags & 0x08;
    s.IsRepOpened = flags & 0x10;
    s.IsDocOpened = flags & 0x20;
    s.IsDayOpened = flags & 0x40;
    s.IsFailure = flags & 0x80;
    return s;
}

TCrStatus2 TCrDevice::ReadStatus2() {
    ByteString a = cmd::Run(*this, cmd::Bytes({0x07, 0x02}));
    CheckLength(a, 26);
    TCrStatus2 s;
    s.DayNumber = static_cast<int32_t>(BinToInt(a, 0, 2));
    s.SaleTotal = cmd::DecodeMoney(a, 2, 6);
    s.BuyTotal = cmd::DecodeMoney(a, 8, 6);
    s.RetSaleTotal = cmd::DecodeMoney(a, 14, 6);
    s.RetBuyTotal = cmd::DecodeMoney(a, 20, 6);
    return s;
}

void TCrDevice::ReadVersion(std::string& version) {
    ByteString a;
    int32_t code = cmd::SendForAnswer(*this, cmd::Bytes({0x2A}), a);
    version = Cp866ToUtf8(cmd::Trim(a));
    Check(code);
}

std::string TCrDevice::ReadSerial() {
    ByteString a = cmd::Run(*this, cmd::Bytes({0x14}));
    CheckLength(a, 5);
    return AddLeadingZeros(std::to_string(BCDToInt(a, 0, 5)), 10);
}

void TCrDevice::ReadSerialTxt(std::string& serial) {
    ByteString a;
    int32_t code = cmd::SendForAnswer(*this, cmd::Bytes({0x94}), a);
    // The text starts with one character that is not part of the number.
    serial = Cp866ToUtf8(cmd::Trim(a.empty() ? a : a.substr(1)));
    Check(code);
}

void TCrDevice::WriteSerial(uint64_t serial) {
    cmd::CheckRangeU(serial, "серийного номера", 1, 4294967294ULL);
    ByteString data = cmd::Bytes({0x37});
    data += IntToBCD(static_cast<int64_t>(serial), 5);
    data += ByteString(27, '\0');
    cmd::Run(*this, data);
}

std::string TCrDevice::ReadCPSerial() {
    ByteString a;
    int32_t code = cmd::SendForAnswer(*this, cmd::Bytes({0x39}), a);
    Check(code);
    // A device without the number answers with no data: the number reads as 0. A success that
    // carries the tape-full warning (0x80) still carries the number.
    uint64_t number = a.size() > 3 ? BinToInt(a, 0, 4) : 0;
    return std::to_string(number);
}

// ---- Activation ----

TCrMac TCrDevice::ActivateBin(const TCrActivation& activation) {
    ByteString data = cmd::Bytes({0x01}) + ActivationBlock(activation);
    return cmd::DecodeMac(cmd::Run(*this, data));
}

void TCrDevice::ActivateTxt(const TCrActivation& activation, std::string& text) {
    ByteString data = cmd::Bytes({0x81}) + ActivationBlock(activation);
    cmd::RunText(*this, data, text);
}

TCrText TCrDevice::ReadActivation() {
    return cmd::DecodeFragment(cmd::Run(*this, cmd::Bytes({0x24})), true);
}

void TCrDevice::ReadActivationTxt(std::string& text) { cmd::RunText(*this, cmd::Bytes({0xA4}), text); }

// ---- Archive and service ----

void TCrDevice::InitArchive() { cmd::Run(*this, cmd::Bytes({0x26})); }

void TCrDevice::CloseArchive() { cmd::Run(*this, cmd::Bytes({0x0A})); }

void TCrDevice::TestArchive(int64_t code) {
    cmd::CheckRange(code, "Code", 0, 0xFF);
    cmd::Run(*this, cmd::Bytes({0x08, static_cast<uint8_t>(code)}));
}

void TCrDevice::WriteInterfaceParams(int64_t baudRate, int64_t timeout) {
    const int rateCode = BaudRateCode(baudRate);
    cmd::CheckRange(timeout, "Timeout", 0, 0xFF);
    cmd::Run(*this, cmd::Bytes({0x02, static_cast<uint8_t>(rateCode), static_cast<uint8_t>(timeout)}));
}

void TCrDevice::WriteErrorCode(int64_t code) {
    cmd::CheckRange(code, "Code", 0, 0xFF);
    cmd::Run(*this, cmd::Bytes({0x2B, static_cast<uint8_t>(code)}));
}

void TCrDevice::CancelDocument() { cmd::Run(*this, cmd::Bytes({0x06})); }

void TCrDevice::SendCommand(const std::string& txDataHex) { cmd::Run(*this, HexToStr(txDataHex)); }

}  // namespace cronal
