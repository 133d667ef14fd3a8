// The typed records the device client hands to pages, workers and the device check in place of the
// driver's loose properties. Plain values, copied by value.
#pragma once

#include <cstdint>
#include <string>

#include "common/DateUtils.h"

namespace cronal::tst {

using cronal::TCrDateTime;

struct TCrCloseParams {
    TCrDateTime DateTime;
    uint8_t Operator = 0;
};

struct TCrOperation {
    uint8_t Department = 0;
    double Quantity = 0;
    double Amount = 0;
};

struct TCrDepText {
    uint8_t Code = 0;
    uint8_t Department = 0;
    std::string Text;
};

struct TCrText {
    int32_t Code = 0;
    std::string Text;
};

struct TCrStatus1 {
    double DocTotal = 0;
    TCrDateTime DocDate;
    int32_t MacNumber = 0;
    int64_t DeviceSerial = 0;
    uint8_t Flags = 0;
    uint8_t DocType = 0;
    bool IsArcOpened = false;
    bool IsActivated = false;
    bool IsRepOpened = false;
    bool IsDocOpened = false;
    bool IsDayOpened = false;
    bool IsFailure = false;
    bool Valid = false;  // false unless the status command that filled the record succeeded
};

struct TCrStatus2 {
    uint16_t DayNumber = 0;
    double SaleTotal = 0;
    double BuyTotal = 0;
    double RetSaleTotal = 0;
    double RetBuyTotal = 0;
    bool Valid = false;
};

struct TCrEcrHeader {
    std::string EcrSerial;  // 12 characters
    int64_t TaxID = 0;
    int64_t Number = 0;
};

struct TCrActivation {
    TCrDateTime DateTime;
    int64_t EcrSerial = 0;
    int64_t EcrTaxID = 0;
    int64_t EcrRegID = 0;
    uint16_t DayNumber = 0;
    uint8_t TextLength = 0;
    std::string EcrName;
};

struct TCrActivationResult {
    TCrActivation Activation;
    int32_t MacNumber = 0;
    int32_t MacValue = 0;
};

// Fragment records decoded from binary report lines (a code byte and its data).
struct TCrFragment1 {  // document header
    uint8_t Raw1 = 0;
    TCrDateTime DateTime;
    uint8_t Raw7 = 0;
};

struct TCrFragment2 {  // one line of a document
    uint8_t Raw1 = 0;
    double Value1 = 0;  // 8-digit BCD
    double Value2 = 0;  // 10-digit BCD
};

struct TCrFragment8 {  // activation: date, registration number, day number
    TCrDateTime DateTime;
    int64_t RegID = 0;
    uint16_t DayNumber = 0;
};

struct TCrTotals {  // fragments 9 and 10: four amounts in roubles
    double Sale = 0;
    double Buy = 0;
    double RetSale = 0;
    double RetBuy = 0;
};

struct TCrMac {  // fragment 11
    int32_t MacNumber = 0;
    int32_t MacValue = 0;
};

struct TCrFragment14 {  // day closing
    uint16_t DayNumber = 0;
    TCrDateTime DateTime;
    uint8_t Raw8 = 0;
};

}  // namespace cronal::tst
