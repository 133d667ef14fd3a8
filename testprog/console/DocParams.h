// The parameters of one run of the document generator, with the page's defaults.
#pragma once

#include <cstdint>

#include "common/DateUtils.h"

namespace cronal::tst {

struct TDocParams {
    int32_t ReceiptType = 0;  // 0 sale, 1 purchase, 2 sale return, 3 purchase return
    bool RandomReceiptType = false;
    int32_t Department = 1;
    bool RandomDepartment = false;
    double Quantity = 1.0;
    bool RandomQuantity = false;
    double Amount = 1.23;
    bool RandomAmount = false;
    bool Discount = true;
    double DiscountAmount = 0.12;
    bool RandomDiscount = false;
    bool Charge = true;
    double ChargeAmount = 0.12;
    bool RandomCharge = false;
    int32_t TextLineCount = 1;
    bool RandomTextLineCount = false;
    int32_t OperationCount = 1;
    bool RandomOperationCount = false;
    int32_t ReceiptCount = 10;
    bool RandomReceiptCount = false;
    bool CloseDay = true;
    int32_t DayCount = 10;
    bool UnlimitedDayCount = false;  // days are closed until the run is stopped
    TCrDateTime DateTime;            // filled from the device when the run starts
};

}  // namespace cronal::tst
