// What the client tests and the decoder tests share: the activation fragments as the device sends
// them, and readers of the error a call raises.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/Errors.h"
#include "common/StrUtils.h"
#include "testprog/DriverError.h"

namespace tsttest {

// Runs f and gives the message of the cronal::Exception it raises ("" when none).
template <class E = cronal::Exception>
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "";
}

// Runs f and gives the code of the EDriverError it raises (0 for a plain error or none).
inline int32_t DriverCodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const cronal::tst::EDriverError& e) {
        return e.Code;
    } catch (const cronal::Exception&) {
        return 0;  // a plain error
    }
    return 0;
}

// Activation fragments as the device sends them: 7 (ECR serial, number, taxpayer number),
// 8 (date, registration number, day number), 11 (MAC number and value).
inline const char kFragment7[] = "07 30 30 30 30 30 30 31 32 33 34 35 36 00 00 01 23 45 00 77 01 23 45 67";
inline const char kFragment8[] = "08 10 03 01 09 00 00 00 12 34 56 78 00 05";
inline const char kFragment11[] = "0B 00 00 00 01 12 34 56";

// A fragment in the packed hex form of a read-on line.
inline std::string Packed(const char* hex) { return cronal::StrToHexPacked(cronal::HexToStr(hex)); }

}  // namespace tsttest
