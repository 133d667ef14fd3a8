// Arguments and decoded answers of the EKLZ commands of TCrDevice.
//
// How the driver object uses them:
// - a command that decodes a fixed layout returns its result record by value; the command
//   raises on any failure, so the caller copies the record into its properties only after
//   success, and they keep their old values otherwise;
// - a command whose answer is stored whole (text variants, ReadTextLine, ReadDump) takes the
//   caller's property by reference and writes it before the result code is checked, so the
//   property is overwritten even when the command then fails.
#pragma once

#include <cstdint>
#include <string>

#include "common/Types.h"

namespace cronal {

// Answer of ReadStatus1 (command 07 01).
struct TCrStatus1 {
    double DocTotal = 0;       // roubles
    std::string DocDate;       // DDMMYYYYhhmm, year within the century as the device sent it
    int32_t MacNumber = 0;     // КПК number of the last document
    std::string DeviceSerial;  // decimal, without leading zeros
    int32_t Flags = 0;         // the whole state byte
    int32_t DocType = 0;       // bits 0-1
    bool IsArcOpened = false;  // bit 2
    bool IsActivated = false;  // bit 3
    bool IsRepOpened = false;  // bit 4
    bool IsDocOpened = false;  // bit 5
    bool IsDayOpened = false;  // bit 6
    bool IsFailure = false;    // bit 7
};

// Answer of ReadStatus2 (command 07 02): the current day and its totals in roubles.
struct TCrStatus2 {
    int32_t DayNumber = 0;
    double SaleTotal = 0;
    double BuyTotal = 0;
    double RetSaleTotal = 0;
    double RetBuyTotal = 0;
};

// The КПК of an activation or of a closed document.
struct TCrMac {
    int32_t MacNumber = 0;
    int32_t MacValue = 0;
};

// A fragment answer: the fragment code and the fragment's data. The activation record, control
// tape and document requests convert the data to UTF-8 text; reports and day results keep the
// device's bytes as they came (the host parses them).
struct TCrText {
    uint8_t Code = 0;
    std::string Text;
};

// The arguments of an activation as the host gives them; the command checks every field.
struct TCrActivation {
    std::string Date;         // DDMMYYYYhhmm, year within the century
    uint64_t EcrSerial = 0;   // cash register serial number
    uint64_t EcrTaxID = 0;    // taxpayer number (ИНН)
    uint64_t EcrRegID = 0;    // registration number
    int64_t DayNumber = 0;    // number of the day at activation
    int64_t TextLength = 0;   // width of the name field
    std::string EcrName;      // UTF-8
};

}  // namespace cronal
