// The fragments of the device's answers decoded into records: bytes of a document or report line
// (a code byte and its data) in, a record out, and the activation record from the text the device
// gives for it. No driver and no I/O here. A decoder checks the length first, then the code byte:
// a short fragment fails with "Неверная длина ответа" (a plain error) whatever its code, a wrong
// code with EDriverError 100 "Неверный код фрагмента"; a field that is not BCD fails with
// EConvertError.
#pragma once

#include <cstdint>
#include <string>

#include "common/Types.h"
#include "testprog/CrDeviceTypes.h"

namespace cronal::tst {

// A decimal 64-bit integer with an optional leading '+', or EConvertError.
int64_t ParseInt64(const std::string& text);

// Activation text of four CR LF separated lines: the ECR name, then fragments 7, 8 and 11 in hex.
// Another number of lines is EDriverError 100 "Неверное количество строк".
void ParseActivation(const std::string& text, TCrActivationResult& result);

void CheckFragmentCode(int code, int expected);  // EDriverError 100 "Неверный код фрагмента"
TCrFragment1 DecodeFragment1(const ByteString& data);
TCrFragment2 DecodeFragment2(const ByteString& data);
int64_t DecodeFragment6(const ByteString& data);
TCrEcrHeader DecodeFragment7(const ByteString& data);
TCrFragment8 DecodeFragment8(const ByteString& data);
TCrTotals DecodeFragment9(const ByteString& data);
TCrTotals DecodeFragment10(const ByteString& data);
TCrMac DecodeFragment11(const ByteString& data);
TCrFragment14 DecodeFragment14(const ByteString& data);

}  // namespace cronal::tst
