// The members of the automation interface ICronal_1_0, one row each, in dispid order (the order
// of the interface's virtual functions): what the late-bound dispatch publishes, what the driver
// object implements and what the hosts' test doubles stub.
//
//     X(Kind, DispId, Name, Result, Object, (ArgumentTypes...), ("ArgumentNames"...))
//
// Kind: METHOD (the virtual function Name), GET (a read-only property: get_Name) or GETPUT (a
// property hosts may assign: get_Name, then put_Name). Result: the method's result type, or the
// property's type. Object: FORWARD when the object's member only takes the lock, writes the two
// trace lines and calls the worker's function of the same name; OWN when the object writes the
// member itself (dialogs, the date helpers, traces of their own, properties). The argument types
// name each argument's C++ type, its variant type in the dispatch and its trace text; the names
// are what the dispatch publishes for each argument.
//
// A new command method: its virtual function in ICronal_1_0 (Cronal.h), its row here, and its
// function in the worker (TCronalDriver).
#pragma once

#include <cstdint>
#include <string>

#include "cronal/Cronal.h"

namespace cronal::members {

// ---- Types of results, properties and arguments ----
// Value: the type a result or property has; Arg: how an argument is passed; Vt: the variant type
// the dispatch publishes (CRONAL_VT_*); Out: whether the argument is an out parameter.

struct Void {
    using Value = void;
    static constexpr int32_t Vt = CRONAL_VT_EMPTY;
};
// A result code: 0 success, a negative code of the driver or the device's code; also left in
// ResultCode.
struct Code {
    using Value = int32_t;
    static constexpr int32_t Vt = CRONAL_VT_I4;
};
struct I4 {
    using Value = int32_t;
    using Arg = int32_t;
    static constexpr int32_t Vt = CRONAL_VT_I4;
    static constexpr bool Out = false;
};
// An unsigned 64-bit number (serial numbers, tax IDs), a 64-bit integer in a variant.
struct U8 {
    using Arg = uint64_t;
    static constexpr int32_t Vt = CRONAL_VT_I8;
    static constexpr bool Out = false;
};
// A quantity of goods, traced with three decimals.
struct Qty {
    using Arg = double;
    static constexpr int32_t Vt = CRONAL_VT_R8;
    static constexpr bool Out = false;
};
// An amount of money, traced with two decimals.
struct Money {
    using Value = double;
    using Arg = double;
    static constexpr int32_t Vt = CRONAL_VT_R8;
    static constexpr bool Out = false;
};
struct Bool {
    using Value = bool;
    using Arg = bool;
    static constexpr int32_t Vt = CRONAL_VT_BOOL;
    static constexpr bool Out = false;
};
// UTF-8 text (dates as text, hex strings, names).
struct Text {
    using Value = std::string;
    using Arg = const std::string&;
    static constexpr int32_t Vt = CRONAL_VT_TEXT;
    static constexpr bool Out = false;
};
// Raw bytes (what the device sent or is sent).
struct Bytes {
    using Value = std::string;
    using Arg = const std::string&;
    static constexpr int32_t Vt = CRONAL_VT_BYTES;
    static constexpr bool Out = false;
};
struct Date {
    using Value = OleDate;
    using Arg = OleDate;
    static constexpr int32_t Vt = CRONAL_VT_DATE;
    static constexpr bool Out = false;
};
// A new reference to the serial port.
struct Unknown {
    using Value = ICronalSerialPort*;
    static constexpr int32_t Vt = CRONAL_VT_UNKNOWN;
};
// Out parameters: the method fills them in.
struct OutBytes {
    using Arg = std::string&;
    static constexpr int32_t Vt = CRONAL_VT_BYTES;
    static constexpr bool Out = true;
};
struct OutBool {
    using Arg = bool&;
    static constexpr int32_t Vt = CRONAL_VT_BOOL;
    static constexpr bool Out = true;
};

// A row's argument types.
template <class... Types>
struct List {};

// The pointer-to-member types a row declares.
template <class Result, class Args>
struct MethodPtrOf;
template <class Result, class... Args>
struct MethodPtrOf<Result, List<Args...>> {
    using Type = typename Result::Value (ICronal_1_0::*)(typename Args::Arg...);
};
template <class Result, class Args>
using MethodPtr = typename MethodPtrOf<Result, Args>::Type;
template <class Type>
using GetterPtr = typename Type::Value (ICronal_1_0::*)();
template <class Type>
using SetterPtr = void (ICronal_1_0::*)(typename Type::Arg);

}  // namespace cronal::members

// Opens a parenthesized list of a row: CRONAL_MEMBER_LIST (a, b) is a, b.
#define CRONAL_MEMBER_LIST(...) __VA_ARGS__

// The number of types in a row's argument list (up to 8): CRONAL_MEMBER_COUNT (I4, Text) is 2.
#define CRONAL_MEMBER_COUNT(...) CRONAL_MEMBER_COUNT_(__VA_OPT__(__VA_ARGS__, ) 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define CRONAL_MEMBER_COUNT_(a, b, c, d, e, f, g, h, N, ...) N
#define CRONAL_MEMBER_CAT(a, b) CRONAL_MEMBER_CAT_(a, b)
#define CRONAL_MEMBER_CAT_(a, b) a##b

// M(Type, index) for each type of a row's argument list, separated by commas:
// CRONAL_MEMBER_EACH(M, (I4, Text)) is M(I4, 0), M(Text, 1).
#define CRONAL_MEMBER_EACH(M, Args) \
    CRONAL_MEMBER_APPLY(CRONAL_MEMBER_CAT(CRONAL_MEMBER_EACH_, CRONAL_MEMBER_COUNT Args), (M, CRONAL_MEMBER_LIST Args))
#define CRONAL_MEMBER_APPLY(F, Args) F Args
#define CRONAL_MEMBER_EACH_0(M, ...)
#define CRONAL_MEMBER_EACH_1(M, t0) M(t0, 0)
#define CRONAL_MEMBER_EACH_2(M, t0, t1) M(t0, 0), M(t1, 1)
#define CRONAL_MEMBER_EACH_3(M, t0, t1, t2) M(t0, 0), M(t1, 1), M(t2, 2)
#define CRONAL_MEMBER_EACH_4(M, t0, t1, t2, t3) M(t0, 0), M(t1, 1), M(t2, 2), M(t3, 3)
#define CRONAL_MEMBER_EACH_5(M, t0, t1, t2, t3, t4) M(t0, 0), M(t1, 1), M(t2, 2), M(t3, 3), M(t4, 4)
#define CRONAL_MEMBER_EACH_6(M, t0, t1, t2, t3, t4, t5) M(t0, 0), M(t1, 1), M(t2, 2), M(t3, 3), M(t4, 4), M(t5, 5)
#define CRONAL_MEMBER_EACH_7(M, t0, t1, t2, t3, t4, t5, t6) M(t0, 0), M(t1, 1), M(t2, 2), M(t3, 3), M(t4, 4), M(t5, 5), M(t6, 6)
#define CRONAL_MEMBER_EACH_8(M, t0, t1, t2, t3, t4, t5, t6, t7) M(t0, 0), M(t1, 1), M(t2, 2), M(t3, 3), M(t4, 4), M(t5, 5), M(t6, 6), M(t7, 7)

// A row's argument types as a List; its parameter list without names, and with the parameters
// named a0, a1, ...; and the list of those names.
#define CRONAL_MEMBER_PARAM(Type, i) ::cronal::members::Type::Arg a##i
#define CRONAL_MEMBER_ARG(Type, i) a##i
#define CRONAL_MEMBER_TYPE(Type, i) ::cronal::members::Type
#define CRONAL_MEMBER_TYPES(Args) ::cronal::members::List<CRONAL_MEMBER_EACH(CRONAL_MEMBER_TYPE, Args)>
#define CRONAL_MEMBER_UNNAMED(Type, i) ::cronal::members::Type::Arg
#define CRONAL_MEMBER_UNNAMED_PARAMS(Args) CRONAL_MEMBER_EACH(CRONAL_MEMBER_UNNAMED, Args)
#define CRONAL_MEMBER_PARAMS(Args) CRONAL_MEMBER_EACH(CRONAL_MEMBER_PARAM, Args)
#define CRONAL_MEMBER_ARGS(Args) CRONAL_MEMBER_EACH(CRONAL_MEMBER_ARG, Args)

// clang-format off
#define CRONAL_MEMBERS(X) \
    X(METHOD, -552, AboutBox, Void, OWN, (), ()) \
    X(METHOD, 1, ActivateBin, Code, OWN, (Text, U8, U8, U8, I4, I4, Text), \
      ("Date", "EcrSerial", "EcrTaxID", "EcrRegID", "DayNumber", "TextLength", "EcrName")) \
    X(METHOD, 2, ActivateTxt, Code, OWN, (Text, U8, U8, U8, I4, I4, Text), \
      ("Date", "EcrSerial", "EcrTaxID", "EcrRegID", "DayNumber", "TextLength", "EcrName")) \
    X(METHOD, 3, Buy, Code, FORWARD, (I4, Qty, Money), ("Department", "Quantity", "Amount")) \
    X(METHOD, 4, CancelDocument, Code, FORWARD, (), ()) \
    X(METHOD, 5, CancelIO, Code, OWN, (), ()) \
    X(METHOD, 6, Charge, Code, FORWARD, (Money), ("Amount")) \
    X(METHOD, 7, ClearResult, Void, OWN, (), ()) \
    X(METHOD, 8, CloseArchive, Code, FORWARD, (), ()) \
    X(METHOD, 9, CloseDay, Code, FORWARD, (Text, I4), ("Date", "Operator")) \
    X(METHOD, 10, CloseDocument, Code, FORWARD, (Text, I4), ("Date", "Operator")) \
    X(METHOD, 11, CloseDocumentTxt, Code, FORWARD, (Text, I4), ("Date", "Operator")) \
    X(METHOD, 12, Connect, Code, FORWARD, (), ()) \
    X(METHOD, 13, ConnectionCancelIO, Code, FORWARD, (), ()) \
    X(METHOD, 14, ConnectionClose, Code, FORWARD, (), ()) \
    X(METHOD, 15, ConnectionOpen, Code, FORWARD, (), ()) \
    X(METHOD, 16, ConnectionReset, Code, FORWARD, (), ()) \
    X(METHOD, 17, ConnectionsReset, Code, FORWARD, (), ()) \
    X(METHOD, 18, DateToString, Text, OWN, (Date), ("Date")) \
    X(METHOD, 19, DateValuesToDate, Date, OWN, (I4, I4, I4, I4, I4, I4, I4), \
      ("Day", "Month", "Year", "Hour", "Minute", "Seconds", "MSeconds")) \
    X(METHOD, 20, DateValuesToString, Text, OWN, (I4, I4, I4, I4, I4, I4, I4), \
      ("Day", "Month", "Year", "Hour", "Minute", "Seconds", "MSeconds")) \
    X(METHOD, 21, Disconnect, Code, FORWARD, (), ()) \
    X(METHOD, 22, Discount, Code, FORWARD, (Money), ("Amount")) \
    X(METHOD, 23, Failed, Bool, OWN, (I4), ("ResultCode")) \
    X(METHOD, 24, FindDevice, Code, FORWARD, (I4), ("FindParams")) \
    X(METHOD, 25, GetBaudRates, Text, OWN, (), ()) \
    X(METHOD, 26, GetConnectionNames, Text, OWN, (), ()) \
    X(METHOD, 27, GetConnectionParams, Code, FORWARD, (I4), ("Index")) \
    X(METHOD, 28, GetErrorText, Text, OWN, (I4), ("ResultCode")) \
    X(METHOD, 29, GetInterfaceType, I4, FORWARD, (I4), ("ConnectionIndex")) \
    X(METHOD, 30, GetSerialPort, Unknown, OWN, (), ()) \
    X(METHOD, 31, InitArchive, Code, FORWARD, (), ()) \
    X(METHOD, 32, LoadParams, Code, FORWARD, (), ()) \
    X(METHOD, 33, QueryPortNames, Code, FORWARD, (I4), ("ConnectionIndex")) \
    X(METHOD, 34, ReadActivation, Code, FORWARD, (), ()) \
    X(METHOD, 35, ReadActivationTxt, Code, FORWARD, (), ()) \
    X(METHOD, 36, ReadAnswer, Code, FORWARD, (), ()) \
    X(METHOD, 37, ReadCPSerial, Code, FORWARD, (), ()) \
    X(METHOD, 38, ReadData, Code, FORWARD, (I4), ("Count")) \
    X(METHOD, 39, ReadDateDepartmentReport, Code, FORWARD, (I4, Text, Text, I4), \
      ("Code", "Date1", "Date2", "Department")) \
    X(METHOD, 40, ReadDateDepartmentReportTxt, Code, FORWARD, (I4, Text, Text, I4), \
      ("Code", "Date1", "Date2", "Department")) \
    X(METHOD, 41, ReadDateReport, Code, FORWARD, (I4, Text, Text), ("Code", "Date1", "Date2")) \
    X(METHOD, 42, ReadDateReportTxt, Code, FORWARD, (I4, Text, Text), ("Code", "Date1", "Date2")) \
    X(METHOD, 43, ReadDayDepartmentReport, Code, FORWARD, (I4, I4, I4, I4), ("Code", "Day1", "Day2", "Department")) \
    X(METHOD, 44, ReadDayDepartmentReportTxt, Code, FORWARD, (I4, I4, I4, I4), \
      ("Code", "Day1", "Day2", "Department")) \
    X(METHOD, 45, ReadDayReport, Code, FORWARD, (I4, I4, I4), ("Code", "Day1", "Day2")) \
    X(METHOD, 46, ReadDayReportTxt, Code, FORWARD, (I4, I4, I4), ("Code", "Day1", "Day2")) \
    X(METHOD, 47, ReadDayResult, Code, FORWARD, (I4, I4), ("Code", "DayNumber")) \
    X(METHOD, 48, ReadDayResultTxt, Code, FORWARD, (I4, I4), ("Code", "DayNumber")) \
    X(METHOD, 49, ReadDocument, Code, FORWARD, (I4), ("MacNumber")) \
    X(METHOD, 50, ReadDocumentTxt, Code, FORWARD, (I4), ("MacNumber")) \
    X(METHOD, 51, ReadDump, Code, FORWARD, (I4), ("PageNumber")) \
    X(METHOD, 52, ReadFullDateDepartmentReport, Code, FORWARD, (Text, Text, I4), ("Date1", "Date2", "Department")) \
    X(METHOD, 53, ReadFullDateDepartmentReportTxt, Code, FORWARD, (Text, Text, I4), \
      ("Date1", "Date2", "Department")) \
    X(METHOD, 54, ReadFullDateReport, Code, FORWARD, (Text, Text), ("Date1", "Date2")) \
    X(METHOD, 55, ReadFullDateReportTxt, Code, FORWARD, (Text, Text), ("Date1", "Date2")) \
    X(METHOD, 56, ReadFullDayDepartmentReport, Code, FORWARD, (I4, I4, I4), ("Day1", "Day2", "Department")) \
    X(METHOD, 57, ReadFullDayDepartmentReportTxt, Code, FORWARD, (I4, I4, I4), ("Day1", "Day2", "Department")) \
    X(METHOD, 58, ReadFullDayReport, Code, FORWARD, (I4, I4), ("Day1", "Day2")) \
    X(METHOD, 59, ReadFullDayReportTxt, Code, FORWARD, (I4, I4), ("Day1", "Day2")) \
    X(METHOD, 60, ReadJournal, Code, FORWARD, (I4), ("DayNumber")) \
    X(METHOD, 61, ReadJournalTxt, Code, FORWARD, (I4), ("DayNumber")) \
    X(METHOD, 62, ReadSerial, Code, FORWARD, (), ()) \
    X(METHOD, 63, ReadSerialTxt, Code, FORWARD, (), ()) \
    X(METHOD, 64, ReadShortDateDepartmentReport, Code, FORWARD, (Text, Text, I4), ("Date1", "Date2", "Department")) \
    X(METHOD, 65, ReadShortDateDepartmentReportTxt, Code, FORWARD, (Text, Text, I4), \
      ("Date1", "Date2", "Department")) \
    X(METHOD, 66, ReadShortDateReport, Code, FORWARD, (Text, Text), ("Date1", "Date2")) \
    X(METHOD, 67, ReadShortDateReportTxt, Code, FORWARD, (Text, Text), ("Date1", "Date2")) \
    X(METHOD, 68, ReadShortDayDepartmentReport, Code, FORWARD, (I4, I4, I4), ("Day1", "Day2", "Department")) \
    X(METHOD, 69, ReadShortDayDepartmentReportTxt, Code, FORWARD, (I4, I4, I4), ("Day1", "Day2", "Department")) \
    X(METHOD, 70, ReadShortDayReport, Code, FORWARD, (I4, I4), ("Day1", "Day2")) \
    X(METHOD, 71, ReadShortDayReportTxt, Code, FORWARD, (I4, I4), ("Day1", "Day2")) \
    X(METHOD, 72, ReadStatus1, Code, FORWARD, (), ()) \
    X(METHOD, 73, ReadStatus2, Code, FORWARD, (), ()) \
    X(METHOD, 74, ReadTextLine, Code, FORWARD, (), ()) \
    X(METHOD, 75, ReadVersion, Code, FORWARD, (), ()) \
    X(METHOD, 76, RegOperation, Code, FORWARD, (I4, I4, Qty, Money), ("Code", "Department", "Quantity", "Amount")) \
    X(METHOD, 77, ResetStatistics, Code, FORWARD, (), ()) \
    X(METHOD, 78, RetBuy, Code, FORWARD, (I4, Qty, Money), ("Department", "Quantity", "Amount")) \
    X(METHOD, 79, RetSale, Code, FORWARD, (I4, Qty, Money), ("Department", "Quantity", "Amount")) \
    X(METHOD, 80, Sale, Code, FORWARD, (I4, Qty, Money), ("Department", "Quantity", "Amount")) \
    X(METHOD, 81, SaveParams, Code, FORWARD, (), ()) \
    X(METHOD, 82, SendCommand, Code, FORWARD, (Text), ("TxDataHex")) \
    X(METHOD, 83, SerialClose, Code, FORWARD, (), ()) \
    X(METHOD, 84, SerialFlush, Code, FORWARD, (), ()) \
    X(METHOD, 85, SerialOpen, Code, FORWARD, (), ()) \
    X(METHOD, 86, SerialPurge, Code, FORWARD, (), ()) \
    X(METHOD, 87, SerialRead, Code, OWN, (I4, OutBytes), ("Count", "Data")) \
    X(METHOD, 88, SerialReadDTR, Code, OWN, (OutBool), ("State")) \
    X(METHOD, 89, SerialReadRTS, Code, OWN, (OutBool), ("State")) \
    X(METHOD, 90, SerialReset, Code, FORWARD, (), ()) \
    X(METHOD, 91, SerialSetTimeouts, Code, FORWARD, (I4, I4, I4, I4, I4), \
      ("ReadIntervalTimeout", "ReadTotalTimeoutMultiplier", "ReadTotalTimeoutConstant", "WriteTotalTimeoutMultiplier", "WriteTotalTimeoutConstant")) \
    X(METHOD, 92, SerialWrite, Code, FORWARD, (Bytes), ("Data")) \
    X(METHOD, 93, SerialWriteDTR, Code, OWN, (Bool), ("State")) \
    X(METHOD, 94, SerialWriteRTS, Code, OWN, (Bool), ("State")) \
    X(METHOD, 95, SetDefaults, Code, FORWARD, (), ()) \
    X(METHOD, 96, SetDeviceMode, Code, FORWARD, (I4), ("Mode")) \
    X(METHOD, 97, SetPowerMode, Code, OWN, (I4), ("Mode")) \
    X(METHOD, 98, ShowDelaysDlg, Code, OWN, (I4), ("ParentWnd")) \
    X(METHOD, 99, ShowProperties, Code, OWN, (), ()) \
    X(METHOD, 100, StornoBuy, Code, FORWARD, (I4, Qty, Money), ("Department", "Quantity", "Amount")) \
    X(METHOD, 101, StornoOperation, Code, FORWARD, (I4, I4, Qty, Money), \
      ("Code", "Department", "Quantity", "Amount")) \
    X(METHOD, 102, StornoRetBuy, Code, FORWARD, (I4, Qty, Money), ("Department", "Quantity", "Amount")) \
    X(METHOD, 103, StornoRetSale, Code, FORWARD, (I4, Qty, Money), ("Department", "Quantity", "Amount")) \
    X(METHOD, 104, StornoSale, Code, FORWARD, (I4, Qty, Money), ("Department", "Quantity", "Amount")) \
    X(METHOD, 105, StringToDate, Date, OWN, (Text), ("Date")) \
    X(METHOD, 106, Succeeded, Bool, OWN, (I4), ("ResultCode")) \
    X(METHOD, 107, TestArchive, Code, FORWARD, (I4), ("Code")) \
    X(METHOD, 108, UpdatePortNames, Code, FORWARD, (I4), ("ConnectionIndex")) \
    X(METHOD, 109, WriteData, Code, FORWARD, (Text), ("TxDataHex")) \
    X(METHOD, 110, WriteErrorCode, Code, FORWARD, (I4), ("Code")) \
    X(METHOD, 111, WriteInterfaceParams, Code, OWN, (I4, I4), ("BaudRate", "Timeout")) \
    X(METHOD, 112, WriteSerial, Code, FORWARD, (U8), ("Serial")) \
    X(METHOD, 113, WriteText, Code, FORWARD, (I4, I4, Text), ("Code", "Department", "Text")) \
    X(GET, 114, Answer, Bytes, OWN, (), ()) \
    X(GET, 115, AnswerHex, Text, OWN, (), ()) \
    X(GETPUT, 116, BaudRate, I4, OWN, (), ()) \
    X(GET, 117, BuyTotal, Money, OWN, (), ()) \
    X(GETPUT, 118, ByteTimeout, I4, OWN, (), ()) \
    X(GET, 119, CapBaudRate, Bool, OWN, (), ()) \
    X(GET, 120, CapSignalDelay, Bool, OWN, (), ()) \
    X(GETPUT, 121, CommandTimeout, I4, OWN, (), ()) \
    X(GETPUT, 122, ConnectionIndex, I4, OWN, (), ()) \
    X(GET, 123, ConnectionName, Text, OWN, (), ()) \
    X(GET, 124, ConnectionText, Text, OWN, (), ()) \
    X(GET, 125, CPSerial, Text, OWN, (), ()) \
    X(GET, 126, DayNumber, I4, OWN, (), ()) \
    X(GETPUT, 127, DeviceOffTime, I4, OWN, (), ()) \
    X(GETPUT, 128, DeviceOnTime, I4, OWN, (), ()) \
    X(GET, 129, DeviceSerial, Text, OWN, (), ()) \
    X(GET, 130, DeviceVersion, Text, OWN, (), ()) \
    X(GET, 131, DocDate, Text, OWN, (), ()) \
    X(GET, 132, DocTotal, Money, OWN, (), ()) \
    X(GET, 133, DocType, I4, OWN, (), ()) \
    X(GET, 134, DumpData, Bytes, OWN, (), ()) \
    X(GET, 135, DumpDataHex, Text, OWN, (), ()) \
    X(GET, 136, Flags, I4, OWN, (), ()) \
    X(GET, 137, FragmentCode, Code, OWN, (), ()) \
    X(GET, 138, FragmentText, Bytes, OWN, (), ()) \
    X(GET, 139, IsActivated, Bool, OWN, (), ()) \
    X(GET, 140, IsArcOpened, Bool, OWN, (), ()) \
    X(GET, 141, IsDayOpened, Bool, OWN, (), ()) \
    X(GET, 142, IsDocOpened, Bool, OWN, (), ()) \
    X(GET, 143, IsFailure, Bool, OWN, (), ()) \
    X(GET, 144, IsRepOpened, Bool, OWN, (), ()) \
    X(GETPUT, 145, LogEnabled, Bool, OWN, (), ()) \
    X(GET, 146, MacNumber, I4, OWN, (), ()) \
    X(GET, 147, MacValue, I4, OWN, (), ()) \
    X(GET, 148, MaxDumpPage, I4, OWN, (), ()) \
    X(GET, 149, MinDumpPage, I4, OWN, (), ()) \
    X(GET, 150, PageSize, I4, OWN, (), ()) \
    X(GETPUT, 151, PortName, Text, OWN, (), ()) \
    X(GET, 152, PortNames, Text, OWN, (), ()) \
    X(GET, 153, ResultCode, Code, OWN, (), ()) \
    X(GET, 154, ResultDescription, Text, OWN, (), ()) \
    X(GET, 155, RetBuyTotal, Money, OWN, (), ()) \
    X(GETPUT, 156, RetryCount, I4, OWN, (), ()) \
    X(GET, 157, RetSaleTotal, Money, OWN, (), ()) \
    X(GET, 158, RxData, Bytes, OWN, (), ()) \
    X(GET, 159, RxDataHex, Text, OWN, (), ()) \
    X(GET, 160, SaleTotal, Money, OWN, (), ()) \
    X(GET, 161, SerialOpened, Bool, OWN, (), ()) \
    X(GETPUT, 162, SignalDelay, I4, OWN, (), ()) \
    X(GET, 163, StatisticsCommandsFailed, I4, OWN, (), ()) \
    X(GET, 164, StatisticsCommandsSucceeded, I4, OWN, (), ()) \
    X(GET, 165, StatisticsRetryCount, I4, OWN, (), ()) \
    X(GET, 166, TxData, Bytes, OWN, (), ()) \
    X(GET, 167, TxDataHex, Text, OWN, (), ()) \
    X(GET, CRONAL_DISPID_COMMANDACKNOWLEDGED, CommandAcknowledged, Bool, OWN, (), ()) \
    X(GET, CRONAL_DISPID_LOADPARAMSERROR, LoadParamsError, Text, OWN, (), ())
// clang-format on
