// The late-bound dispatch of the driver object: the table of every member of ICronal_1_0 by
// dispid with its name, kind and parameter types, the conversion of variant arguments to the
// parameter types, and the C function table hosts call (CronalDispatchVtbl).
#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Errors.h"
#include "driver/object/CronalDrv.h"
#include "common/Format.h"
#include "common/Utf8.h"
#include "driver/protocol/ResultCodes.h"

namespace cronal {

namespace {

// A failure of the dispatch itself (unknown member, wrong argument count or type).
struct TDispatchError {
    int32_t Status;
    std::string Message;
};

constexpr int32_t VtEmpty = CRONAL_VT_EMPTY;
constexpr int32_t VtBool = CRONAL_VT_BOOL;
constexpr int32_t VtI4 = CRONAL_VT_I4;
constexpr int32_t VtI8 = CRONAL_VT_I8;
constexpr int32_t VtR8 = CRONAL_VT_R8;
constexpr int32_t VtText = CRONAL_VT_TEXT;
constexpr int32_t VtBytes = CRONAL_VT_BYTES;
constexpr int32_t VtDate = CRONAL_VT_DATE;
constexpr int32_t VtUnknown = CRONAL_VT_UNKNOWN;

// Every text property and result goes out as text, always: a byte that is not part of well-formed
// UTF-8 (a file name in another encoding in a message, say) becomes U+FFFD. What carries the
// device's bytes is declared as a byte string and goes out as one, whatever the bytes are.
TVariant Text(const std::string& value) {
    std::string text;
    text.reserve(value.size());
    for (size_t i = 0; i < value.size();) {
        const size_t n = Utf8SequenceLength(value, i);
        if (n == 0) {
            text += "\xEF\xBF\xBD";
            ++i;
        } else {
            text.append(value, i, n);
            i += n;
        }
    }
    return TVariant(text);
}
TVariant Bytes(const std::string& value) { return TVariant::Bytes(value); }

const char* TypeName(int32_t type) {
    switch (type) {
        case VtBool: return "Boolean";
        case VtI4: return "32-bit integer";
        case VtI8: return "64-bit integer";
        case VtR8: return "double";
        case VtText: return "string";
        case VtBytes: return "byte string";
        case VtDate: return "date";
        default: return "value";
    }
}

// The arguments of one call, converted on request to the parameter types.
class TArgList {
public:
    TArgList(CronalVariant* args, int32_t count, const char* member) : args_(args), count_(count), member_(member) {}

    int32_t I4(int i) const {
        const int64_t value = Integer(i, INT32_MIN, INT32_MAX);
        return static_cast<int32_t>(value);
    }
    uint64_t U8(int i) const {
        const CronalVariant& v = At(i);
        if (v.type == VtText || v.type == VtBytes) {
            const std::string text = String(i);
            uint64_t value = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec != std::errc() || end != text.data() + text.size() || text.empty()) Mismatch(i, VtI8);
            return value;
        }
        if (v.type == VtR8) {
            const double d = std::nearbyint(v.value.r8);
            if (!(d >= 0 && d < 18446744073709551616.0)) Overflow(i);
            return static_cast<uint64_t>(d);
        }
        return static_cast<uint64_t>(Integer(i, 0, INT64_MAX));
    }
    double R8(int i) const {
        const CronalVariant& v = At(i);
        switch (v.type) {
            case VtEmpty: return 0;
            case VtBool: return v.value.boolValue ? 1 : 0;
            case VtI4: return v.value.i4;
            case VtI8: return static_cast<double>(v.value.i8);
            case VtR8: return v.value.r8;
            case VtText: {
                const std::string text = String(i);
                double value = 0;
                auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
                if (ec != std::errc() || end != text.data() + text.size() || text.empty()) Mismatch(i, VtR8);
                return value;
            }
            default: Mismatch(i, VtR8);
        }
    }
    bool Bool(int i) const {
        const CronalVariant& v = At(i);
        switch (v.type) {
            case VtEmpty: return false;
            case VtBool: return v.value.boolValue != 0;
            case VtI4: return v.value.i4 != 0;
            case VtI8: return v.value.i8 != 0;
            case VtR8: return v.value.r8 != 0;
            case VtText: {
                const std::string text = String(i);
                if (strcasecmp(text.c_str(), "true") == 0 || text == "1") return true;
                if (strcasecmp(text.c_str(), "false") == 0 || text == "0") return false;
                Mismatch(i, VtBool);
            }
            default: Mismatch(i, VtBool);
        }
    }
    std::string String(int i) const {
        const CronalVariant& v = At(i);
        switch (v.type) {
            case VtEmpty: return {};
            case VtText:
            case VtBytes:
                return v.value.str.data == nullptr ? std::string()
                                                   : std::string(v.value.str.data, static_cast<size_t>(v.value.str.size));
            case VtBool: return v.value.boolValue ? "True" : "False";
            case VtI4: return std::to_string(v.value.i4);
            case VtI8: return std::to_string(v.value.i8);
            case VtR8: return Format("%.15g", v.value.r8);
            default: Mismatch(i, VtText);
        }
    }
    OleDate Date(int i) const {
        const CronalVariant& v = At(i);
        switch (v.type) {
            case VtEmpty: return 0;
            case VtDate: return v.value.date;
            case VtR8: return v.value.r8;
            case VtI4: return v.value.i4;
            case VtI8: return static_cast<double>(v.value.i8);
            default: Mismatch(i, VtDate);
        }
    }
    // An out parameter: the slot receives a new value; what the caller put there is not freed.
    void SetOut(int i, TVariant value) const {
        At(i);
        args_[i] = value.Detach();
    }

private:
    const CronalVariant& At(int i) const {
        if (i >= count_) throw TDispatchError{CRONAL_E_BADPARAMCOUNT, Format("%s takes more arguments", member_)};
        return args_[i];
    }

    int64_t Integer(int i, int64_t min, int64_t max) const {
        const CronalVariant& v = At(i);
        int64_t value = 0;
        switch (v.type) {
            case VtEmpty: value = 0; break;
            case VtBool: value = v.value.boolValue ? 1 : 0; break;
            case VtI4: value = v.value.i4; break;
            case VtI8: value = v.value.i8; break;
            case VtR8: {
                const double d = std::nearbyint(v.value.r8);
                if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) Overflow(i);
                value = static_cast<int64_t>(d);
                break;
            }
            case VtText: {
                const std::string text = String(i);
                auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
                if (ec == std::errc::result_out_of_range) Overflow(i);
                if (ec != std::errc() || end != text.data() + text.size() || text.empty()) Mismatch(i, VtI4);
                break;
            }
            default: Mismatch(i, VtI4);
        }
        if (value < min || value > max) Overflow(i);
        return value;
    }
    [[noreturn]] void Mismatch(int i, int32_t type) const {
        throw TDispatchError{CRONAL_E_TYPEMISMATCH,
                             Format("Type mismatch: argument %d of %s must be a %s", i + 1, member_, TypeName(type))};
    }
    [[noreturn]] void Overflow(int i) const {
        throw TDispatchError{CRONAL_E_OVERFLOW, Format("Overflow: argument %d of %s is out of range", i + 1, member_)};
    }

    CronalVariant* args_;
    int32_t count_;
    const char* member_;
};

using TInvoke = std::function<TVariant(ICronal_1_0&, const TArgList&)>;
using TPut = std::function<void(ICronal_1_0&, const TArgList&)>;

struct TParamDef {
    const char* Name;
    int32_t Type;
    int32_t Flags = CRONAL_PARAM_IN;
};

TParamDef Out(const char* name, int32_t type) { return TParamDef{name, type, CRONAL_PARAM_OUT}; }

struct TMemberDef {
    int32_t DispId;
    const char* Name;
    int32_t Kind;
    int32_t ValueType;
    std::vector<TParamDef> Params;
    TInvoke Invoke;  // the method, or the property getter
    TPut Put;        // the property setter; empty when read-only
    // What CronalMemberInfo points into.
    std::vector<const char*> ParamNames;
    std::vector<int32_t> ParamTypes;
    std::vector<int32_t> ParamFlags;
};

TMemberDef M(int32_t dispid, const char* name, int32_t resultType, std::vector<TParamDef> params, TInvoke invoke) {
    return TMemberDef{dispid, name, CRONAL_MEMBER_METHOD, resultType, std::move(params), std::move(invoke), {}, {}, {}, {}};
}

TMemberDef P(int32_t dispid, const char* name, int32_t type, TInvoke get, TPut put = {}) {
    return TMemberDef{dispid, name, CRONAL_MEMBER_PROPERTY, type, {}, std::move(get), std::move(put), {}, {}, {}};
}

// Parameter lists used by many members.
const std::vector<TParamDef> OperationParams = {{"Department", VtI4}, {"Quantity", VtR8}, {"Amount", VtR8}};
const std::vector<TParamDef> CodeOperationParams = {
    {"Code", VtI4}, {"Department", VtI4}, {"Quantity", VtR8}, {"Amount", VtR8}};
const std::vector<TParamDef> CloseParams = {{"Date", VtText}, {"Operator", VtI4}};
const std::vector<TParamDef> ActivationParams = {{"Date", VtText},      {"EcrSerial", VtI8},  {"EcrTaxID", VtI8},
                                                 {"EcrRegID", VtI8},    {"DayNumber", VtI4},  {"TextLength", VtI4},
                                                 {"EcrName", VtText}};
const std::vector<TParamDef> DateValueParams = {{"Day", VtI4},    {"Month", VtI4},   {"Year", VtI4},
                                                {"Hour", VtI4},   {"Minute", VtI4},  {"Seconds", VtI4},
                                                {"MSeconds", VtI4}};
const std::vector<TParamDef> Dates = {{"Date1", VtText}, {"Date2", VtText}};
const std::vector<TParamDef> DatesDepartment = {{"Date1", VtText}, {"Date2", VtText}, {"Department", VtI4}};
const std::vector<TParamDef> CodeDates = {{"Code", VtI4}, {"Date1", VtText}, {"Date2", VtText}};
const std::vector<TParamDef> CodeDatesDepartment = {
    {"Code", VtI4}, {"Date1", VtText}, {"Date2", VtText}, {"Department", VtI4}};
const std::vector<TParamDef> Days = {{"Day1", VtI4}, {"Day2", VtI4}};
const std::vector<TParamDef> DaysDepartment = {{"Day1", VtI4}, {"Day2", VtI4}, {"Department", VtI4}};
const std::vector<TParamDef> CodeDays = {{"Code", VtI4}, {"Day1", VtI4}, {"Day2", VtI4}};
const std::vector<TParamDef> CodeDaysDepartment = {{"Code", VtI4}, {"Day1", VtI4}, {"Day2", VtI4}, {"Department", VtI4}};

TVariant Code(int32_t value) { return TVariant(value); }

std::vector<TMemberDef> BuildMembers() {
    using O = ICronal_1_0;
    using A = const TArgList;
    std::vector<TMemberDef> m;
    // clang-format off
    m.push_back(M(-552, "AboutBox", VtEmpty, {}, [](O& o, A&) { o.AboutBox(); return TVariant(); }));
    m.push_back(M(1, "ActivateBin", VtI4, ActivationParams, [](O& o, A& a) {
        return Code(o.ActivateBin(a.String(0), a.U8(1), a.U8(2), a.U8(3), a.I4(4), a.I4(5), a.String(6))); }));
    m.push_back(M(2, "ActivateTxt", VtI4, ActivationParams, [](O& o, A& a) {
        return Code(o.ActivateTxt(a.String(0), a.U8(1), a.U8(2), a.U8(3), a.I4(4), a.I4(5), a.String(6))); }));
    m.push_back(M(3, "Buy", VtI4, OperationParams, [](O& o, A& a) { return Code(o.Buy(a.I4(0), a.R8(1), a.R8(2))); }));
    m.push_back(M(4, "CancelDocument", VtI4, {}, [](O& o, A&) { return Code(o.CancelDocument()); }));
    m.push_back(M(5, "CancelIO", VtI4, {}, [](O& o, A&) { return Code(o.CancelIO()); }));
    m.push_back(M(6, "Charge", VtI4, {{"Amount", VtR8}}, [](O& o, A& a) { return Code(o.Charge(a.R8(0))); }));
    m.push_back(M(7, "ClearResult", VtEmpty, {}, [](O& o, A&) { o.ClearResult(); return TVariant(); }));
    m.push_back(M(8, "CloseArchive", VtI4, {}, [](O& o, A&) { return Code(o.CloseArchive()); }));
    m.push_back(M(9, "CloseDay", VtI4, CloseParams, [](O& o, A& a) { return Code(o.CloseDay(a.String(0), a.I4(1))); }));
    m.push_back(M(10, "CloseDocument", VtI4, CloseParams,
                  [](O& o, A& a) { return Code(o.CloseDocument(a.String(0), a.I4(1))); }));
    m.push_back(M(11, "CloseDocumentTxt", VtI4, CloseParams,
                  [](O& o, A& a) { return Code(o.CloseDocumentTxt(a.String(0), a.I4(1))); }));
    m.push_back(M(12, "Connect", VtI4, {}, [](O& o, A&) { return Code(o.Connect()); }));
    m.push_back(M(13, "ConnectionCancelIO", VtI4, {}, [](O& o, A&) { return Code(o.ConnectionCancelIO()); }));
    m.push_back(M(14, "ConnectionClose", VtI4, {}, [](O& o, A&) { return Code(o.ConnectionClose()); }));
    m.push_back(M(15, "ConnectionOpen", VtI4, {}, [](O& o, A&) { return Code(o.ConnectionOpen()); }));
    m.push_back(M(16, "ConnectionReset", VtI4, {}, [](O& o, A&) { return Code(o.ConnectionReset()); }));
    m.push_back(M(17, "ConnectionsReset", VtI4, {}, [](O& o, A&) { return Code(o.ConnectionsReset()); }));
    m.push_back(M(18, "DateToString", VtText, {{"Date", VtDate}},
                  [](O& o, A& a) { return Text(o.DateToString(a.Date(0))); }));
    m.push_back(M(19, "DateValuesToDate", VtDate, DateValueParams, [](O& o, A& a) {
        return TVariant::Date(o.DateValuesToDate(a.I4(0), a.I4(1), a.I4(2), a.I4(3), a.I4(4), a.I4(5), a.I4(6))); }));
    m.push_back(M(20, "DateValuesToString", VtText, DateValueParams, [](O& o, A& a) {
        return Text(o.DateValuesToString(a.I4(0), a.I4(1), a.I4(2), a.I4(3), a.I4(4), a.I4(5), a.I4(6))); }));
    m.push_back(M(21, "Disconnect", VtI4, {}, [](O& o, A&) { return Code(o.Disconnect()); }));
    m.push_back(M(22, "Discount", VtI4, {{"Amount", VtR8}}, [](O& o, A& a) { return Code(o.Discount(a.R8(0))); }));
    m.push_back(M(23, "Failed", VtBool, {{"ResultCode", VtI4}}, [](O& o, A& a) { return TVariant(o.Failed(a.I4(0))); }));
    m.push_back(M(24, "FindDevice", VtI4, {{"FindParams", VtI4}}, [](O& o, A& a) { return Code(o.FindDevice(a.I4(0))); }));
    m.push_back(M(25, "GetBaudRates", VtText, {}, [](O& o, A&) { return Text(o.GetBaudRates()); }));
    m.push_back(M(26, "GetConnectionNames", VtText, {}, [](O& o, A&) { return Text(o.GetConnectionNames()); }));
    m.push_back(M(27, "GetConnectionParams", VtI4, {{"Index", VtI4}},
                  [](O& o, A& a) { return Code(o.GetConnectionParams(a.I4(0))); }));
    m.push_back(M(28, "GetErrorText", VtText, {{"ResultCode", VtI4}},
                  [](O& o, A& a) { return Text(o.GetErrorText(a.I4(0))); }));
    m.push_back(M(29, "GetInterfaceType", VtI4, {{"ConnectionIndex", VtI4}},
                  [](O& o, A& a) { return TVariant(o.GetInterfaceType(a.I4(0))); }));
    m.push_back(M(30, "GetSerialPort", VtUnknown, {}, [](O& o, A&) {
        TVariant v;
        v.Raw().type = VtUnknown;
        v.Raw().value.unknown = static_cast<ICronalUnknown*>(o.GetSerialPort());
        return v; }));
    m.push_back(M(31, "InitArchive", VtI4, {}, [](O& o, A&) { return Code(o.InitArchive()); }));
    m.push_back(M(32, "LoadParams", VtI4, {}, [](O& o, A&) { return Code(o.LoadParams()); }));
    m.push_back(M(33, "QueryPortNames", VtI4, {{"ConnectionIndex", VtI4}},
                  [](O& o, A& a) { return Code(o.QueryPortNames(a.I4(0))); }));
    m.push_back(M(34, "ReadActivation", VtI4, {}, [](O& o, A&) { return Code(o.ReadActivation()); }));
    m.push_back(M(35, "ReadActivationTxt", VtI4, {}, [](O& o, A&) { return Code(o.ReadActivationTxt()); }));
    m.push_back(M(36, "ReadAnswer", VtI4, {}, [](O& o, A&) { return Code(o.ReadAnswer()); }));
    m.push_back(M(37, "ReadCPSerial", VtI4, {}, [](O& o, A&) { return Code(o.ReadCPSerial()); }));
    m.push_back(M(38, "ReadData", VtI4, {{"Count", VtI4}}, [](O& o, A& a) { return Code(o.ReadData(a.I4(0))); }));
    m.push_back(M(39, "ReadDateDepartmentReport", VtI4, CodeDatesDepartment, [](O& o, A& a) {
        return Code(o.ReadDateDepartmentReport(a.I4(0), a.String(1), a.String(2), a.I4(3))); }));
    m.push_back(M(40, "ReadDateDepartmentReportTxt", VtI4, CodeDatesDepartment, [](O& o, A& a) {
        return Code(o.ReadDateDepartmentReportTxt(a.I4(0), a.String(1), a.String(2), a.I4(3))); }));
    m.push_back(M(41, "ReadDateReport", VtI4, CodeDates, [](O& o, A& a) {
        return Code(o.ReadDateReport(a.I4(0), a.String(1), a.String(2))); }));
    m.push_back(M(42, "ReadDateReportTxt", VtI4, CodeDates, [](O& o, A& a) {
        return Code(o.ReadDateReportTxt(a.I4(0), a.String(1), a.String(2))); }));
    m.push_back(M(43, "ReadDayDepartmentReport", VtI4, CodeDaysDepartment, [](O& o, A& a) {
        return Code(o.ReadDayDepartmentReport(a.I4(0), a.I4(1), a.I4(2), a.I4(3))); }));
    m.push_back(M(44, "ReadDayDepartmentReportTxt", VtI4, CodeDaysDepartment, [](O& o, A& a) {
        return Code(o.ReadDayDepartmentReportTxt(a.I4(0), a.I4(1), a.I4(2), a.I4(3))); }));
    m.push_back(M(45, "ReadDayReport", VtI4, CodeDays, [](O& o, A& a) {
        return Code(o.ReadDayReport(a.I4(0), a.I4(1), a.I4(2))); }));
    m.push_back(M(46, "ReadDayReportTxt", VtI4, CodeDays, [](O& o, A& a) {
        return Code(o.ReadDayReportTxt(a.I4(0), a.I4(1), a.I4(2))); }));
    m.push_back(M(47, "ReadDayResult", VtI4, {{"Code", VtI4}, {"DayNumber", VtI4}},
                  [](O& o, A& a) { return Code(o.ReadDayResult(a.I4(0), a.I4(1))); }));
    m.push_back(M(48, "ReadDayResultTxt", VtI4, {{"Code", VtI4}, {"DayNumber", VtI4}},
                  [](O& o, A& a) { return Code(o.ReadDayResultTxt(a.I4(0), a.I4(1))); }));
    m.push_back(M(49, "ReadDocument", VtI4, {{"MacNumber", VtI4}},
                  [](O& o, A& a) { return Code(o.ReadDocument(a.I4(0))); }));
    m.push_back(M(50, "ReadDocumentTxt", VtI4, {{"MacNumber", VtI4}},
                  [](O& o, A& a) { return Code(o.ReadDocumentTxt(a.I4(0))); }));
    m.push_back(M(51, "ReadDump", VtI4, {{"PageNumber", VtI4}}, [](O& o, A& a) { return Code(o.ReadDump(a.I4(0))); }));
    m.push_back(M(52, "ReadFullDateDepartmentReport", VtI4, DatesDepartment, [](O& o, A& a) {
        return Code(o.ReadFullDateDepartmentReport(a.String(0), a.String(1), a.I4(2))); }));
    m.push_back(M(53, "ReadFullDateDepartmentReportTxt", VtI4, DatesDepartment, [](O& o, A& a) {
        return Code(o.ReadFullDateDepartmentReportTxt(a.String(0), a.String(1), a.I4(2))); }));
    m.push_back(M(54, "ReadFullDateReport", VtI4, Dates,
                  [](O& o, A& a) { return Code(o.ReadFullDateReport(a.String(0), a.String(1))); }));
    m.push_back(M(55, "ReadFullDateReportTxt", VtI4, Dates,
                  [](O& o, A& a) { return Code(o.ReadFullDateReportTxt(a.String(0), a.String(1))); }));
    m.push_back(M(56, "ReadFullDayDepartmentReport", VtI4, DaysDepartment, [](O& o, A& a) {
        return Code(o.ReadFullDayDepartmentReport(a.I4(0), a.I4(1), a.I4(2))); }));
    m.push_back(M(57, "ReadFullDayDepartmentReportTxt", VtI4, DaysDepartment, [](O& o, A& a) {
        return Code(o.ReadFullDayDepartmentReportTxt(a.I4(0), a.I4(1), a.I4(2))); }));
    m.push_back(M(58, "ReadFullDayReport", VtI4, Days,
                  [](O& o, A& a) { return Code(o.ReadFullDayReport(a.I4(0), a.I4(1))); }));
    m.push_back(M(59, "ReadFullDayReportTxt", VtI4, Days,
                  [](O& o, A& a) { return Code(o.ReadFullDayReportTxt(a.I4(0), a.I4(1))); }));
    m.push_back(M(60, "ReadJournal", VtI4, {{"DayNumber", VtI4}}, [](O& o, A& a) { return Code(o.ReadJournal(a.I4(0))); }));
    m.push_back(M(61, "ReadJournalTxt", VtI4, {{"DayNumber", VtI4}},
                  [](O& o, A& a) { return Code(o.ReadJournalTxt(a.I4(0))); }));
    m.push_back(M(62, "ReadSerial", VtI4, {}, [](O& o, A&) { return Code(o.ReadSerial()); }));
    m.push_back(M(63, "ReadSerialTxt", VtI4, {}, [](O& o, A&) { return Code(o.ReadSerialTxt()); }));
    m.push_back(M(64, "ReadShortDateDepartmentReport", VtI4, DatesDepartment, [](O& o, A& a) {
        return Code(o.ReadShortDateDepartmentReport(a.String(0), a.String(1), a.I4(2))); }));
    m.push_back(M(65, "ReadShortDateDepartmentReportTxt", VtI4, DatesDepartment, [](O& o, A& a) {
        return Code(o.ReadShortDateDepartmentReportTxt(a.String(0), a.String(1), a.I4(2))); }));
    m.push_back(M(66, "ReadShortDateReport", VtI4, Dates,
                  [](O& o, A& a) { return Code(o.ReadShortDateReport(a.String(0), a.String(1))); }));
    m.push_back(M(67, "ReadShortDateReportTxt", VtI4, Dates,
                  [](O& o, A& a) { return Code(o.ReadShortDateReportTxt(a.String(0), a.String(1))); }));
    m.push_back(M(68, "ReadShortDayDepartmentReport", VtI4, DaysDepartment, [](O& o, A& a) {
        return Code(o.ReadShortDayDepartmentReport(a.I4(0), a.I4(1), a.I4(2))); }));
    m.push_back(M(69, "ReadShortDayDepartmentReportTxt", VtI4, DaysDepartment, [](O& o, A& a) {
        return Code(o.ReadShortDayDepartmentReportTxt(a.I4(0), a.I4(1), a.I4(2))); }));
    m.push_back(M(70, "ReadShortDayReport", VtI4, Days,
                  [](O& o, A& a) { return Code(o.ReadShortDayReport(a.I4(0), a.I4(1))); }));
    m.push_back(M(71, "ReadShortDayReportTxt", VtI4, Days,
                  [](O& o, A& a) { return Code(o.ReadShortDayReportTxt(a.I4(0), a.I4(1))); }));
    m.push_back(M(72, "ReadStatus1", VtI4, {}, [](O& o, A&) { return Code(o.ReadStatus1()); }));
    m.push_back(M(73, "ReadStatus2", VtI4, {}, [](O& o, A&) { return Code(o.ReadStatus2()); }));
    m.push_back(M(74, "ReadTextLine", VtI4, {}, [](O& o, A&) { return Code(o.ReadTextLine()); }));
    m.push_back(M(75, "ReadVersion", VtI4, {}, [](O& o, A&) { return Code(o.ReadVersion()); }));
    m.push_back(M(76, "RegOperation", VtI4, CodeOperationParams, [](O& o, A& a) {
        return Code(o.RegOperation(a.I4(0), a.I4(1), a.R8(2), a.R8(3))); }));
    m.push_back(M(77, "ResetStatistics", VtI4, {}, [](O& o, A&) { return Code(o.ResetStatistics()); }));
    m.push_back(M(78, "RetBuy", VtI4, OperationParams, [](O& o, A& a) { return Code(o.RetBuy(a.I4(0), a.R8(1), a.R8(2))); }));
    m.push_back(M(79, "RetSale", VtI4, OperationParams, [](O& o, A& a) { return Code(o.RetSale(a.I4(0), a.R8(1), a.R8(2))); }));
    m.push_back(M(80, "Sale", VtI4, OperationParams, [](O& o, A& a) { return Code(o.Sale(a.I4(0), a.R8(1), a.R8(2))); }));
    m.push_back(M(81, "SaveParams", VtI4, {}, [](O& o, A&) { return Code(o.SaveParams()); }));
    m.push_back(M(82, "SendCommand", VtI4, {{"TxDataHex", VtText}},
                  [](O& o, A& a) { return Code(o.SendCommand(a.String(0))); }));
    m.push_back(M(83, "SerialClose", VtI4, {}, [](O& o, A&) { return Code(o.SerialClose()); }));
    m.push_back(M(84, "SerialFlush", VtI4, {}, [](O& o, A&) { return Code(o.SerialFlush()); }));
    m.push_back(M(85, "SerialOpen", VtI4, {}, [](O& o, A&) { return Code(o.SerialOpen()); }));
    m.push_back(M(86, "SerialPurge", VtI4, {}, [](O& o, A&) { return Code(o.SerialPurge()); }));
    m.push_back(M(87, "SerialRead", VtI4, {{"Count", VtI4}, Out("Data", VtBytes)}, [](O& o, A& a) {
        std::string data;
        const int32_t code = o.SerialRead(a.I4(0), data);
        a.SetOut(1, Bytes(data));
        return Code(code); }));
    m.push_back(M(88, "SerialReadDTR", VtI4, {Out("State", VtBool)}, [](O& o, A& a) {
        bool state = false;
        const int32_t code = o.SerialReadDTR(state);
        a.SetOut(0, TVariant(state));
        return Code(code); }));
    m.push_back(M(89, "SerialReadRTS", VtI4, {Out("State", VtBool)}, [](O& o, A& a) {
        bool state = false;
        const int32_t code = o.SerialReadRTS(state);
        a.SetOut(0, TVariant(state));
        return Code(code); }));
    m.push_back(M(90, "SerialReset", VtI4, {}, [](O& o, A&) { return Code(o.SerialReset()); }));
    m.push_back(M(91, "SerialSetTimeouts", VtI4,
                  {{"ReadIntervalTimeout", VtI4}, {"ReadTotalTimeoutMultiplier", VtI4},
                   {"ReadTotalTimeoutConstant", VtI4}, {"WriteTotalTimeoutMultiplier", VtI4},
                   {"WriteTotalTimeoutConstant", VtI4}},
                  [](O& o, A& a) { return Code(o.SerialSetTimeouts(a.I4(0), a.I4(1), a.I4(2), a.I4(3), a.I4(4))); }));
    m.push_back(M(92, "SerialWrite", VtI4, {{"Data", VtBytes}}, [](O& o, A& a) { return Code(o.SerialWrite(a.String(0))); }));
    m.push_back(M(93, "SerialWriteDTR", VtI4, {{"State", VtBool}}, [](O& o, A& a) { return Code(o.SerialWriteDTR(a.Bool(0))); }));
    m.push_back(M(94, "SerialWriteRTS", VtI4, {{"State", VtBool}}, [](O& o, A& a) { return Code(o.SerialWriteRTS(a.Bool(0))); }));
    m.push_back(M(95, "SetDefaults", VtI4, {}, [](O& o, A&) { return Code(o.SetDefaults()); }));
    m.push_back(M(96, "SetDeviceMode", VtI4, {{"Mode", VtI4}}, [](O& o, A& a) { return Code(o.SetDeviceMode(a.I4(0))); }));
    m.push_back(M(97, "SetPowerMode", VtI4, {{"Mode", VtI4}}, [](O& o, A& a) { return Code(o.SetPowerMode(a.I4(0))); }));
    m.push_back(M(98, "ShowDelaysDlg", VtI4, {{"ParentWnd", VtI4}},
                  [](O& o, A& a) { return Code(o.ShowDelaysDlg(a.I4(0))); }));
    m.push_back(M(99, "ShowProperties", VtI4, {}, [](O& o, A&) { return Code(o.ShowProperties()); }));
    m.push_back(M(100, "StornoBuy", VtI4, OperationParams,
                  [](O& o, A& a) { return Code(o.StornoBuy(a.I4(0), a.R8(1), a.R8(2))); }));
    m.push_back(M(101, "StornoOperation", VtI4, CodeOperationParams, [](O& o, A& a) {
        return Code(o.StornoOperation(a.I4(0), a.I4(1), a.R8(2), a.R8(3))); }));
    m.push_back(M(102, "StornoRetBuy", VtI4, OperationParams,
                  [](O& o, A& a) { return Code(o.StornoRetBuy(a.I4(0), a.R8(1), a.R8(2))); }));
    m.push_back(M(103, "StornoRetSale", VtI4, OperationParams,
                  [](O& o, A& a) { return Code(o.StornoRetSale(a.I4(0), a.R8(1), a.R8(2))); }));
    m.push_back(M(104, "StornoSale", VtI4, OperationParams,
                  [](O& o, A& a) { return Code(o.StornoSale(a.I4(0), a.R8(1), a.R8(2))); }));
    m.push_back(M(105, "StringToDate", VtDate, {{"Date", VtText}},
                  [](O& o, A& a) { return TVariant::Date(o.StringToDate(a.String(0))); }));
    m.push_back(M(106, "Succeeded", VtBool, {{"ResultCode", VtI4}},
                  [](O& o, A& a) { return TVariant(o.Succeeded(a.I4(0))); }));
    m.push_back(M(107, "TestArchive", VtI4, {{"Code", VtI4}}, [](O& o, A& a) { return Code(o.TestArchive(a.I4(0))); }));
    m.push_back(M(108, "UpdatePortNames", VtI4, {{"ConnectionIndex", VtI4}},
                  [](O& o, A& a) { return Code(o.UpdatePortNames(a.I4(0))); }));
    m.push_back(M(109, "WriteData", VtI4, {{"TxDataHex", VtText}}, [](O& o, A& a) { return Code(o.WriteData(a.String(0))); }));
    m.push_back(M(110, "WriteErrorCode", VtI4, {{"Code", VtI4}}, [](O& o, A& a) { return Code(o.WriteErrorCode(a.I4(0))); }));
    m.push_back(M(111, "WriteInterfaceParams", VtI4, {{"BaudRate", VtI4}, {"Timeout", VtI4}},
                  [](O& o, A& a) { return Code(o.WriteInterfaceParams(a.I4(0), a.I4(1))); }));
    m.push_back(M(112, "WriteSerial", VtI4, {{"Serial", VtI8}}, [](O& o, A& a) { return Code(o.WriteSerial(a.U8(0))); }));
    m.push_back(M(113, "WriteText", VtI4, {{"Code", VtI4}, {"Department", VtI4}, {"Text", VtText}},
                  [](O& o, A& a) { return Code(o.WriteText(a.I4(0), a.I4(1), a.String(2))); }));

    // Properties.
    m.push_back(P(114, "Answer", VtBytes, [](O& o, A&) { return Bytes(o.get_Answer()); }));
    m.push_back(P(115, "AnswerHex", VtText, [](O& o, A&) { return Text(o.get_AnswerHex()); }));
    m.push_back(P(116, "BaudRate", VtI4, [](O& o, A&) { return TVariant(o.get_BaudRate()); },
                  [](O& o, A& a) { o.put_BaudRate(a.I4(0)); }));
    m.push_back(P(117, "BuyTotal", VtR8, [](O& o, A&) { return TVariant(o.get_BuyTotal()); }));
    m.push_back(P(118, "ByteTimeout", VtI4, [](O& o, A&) { return TVariant(o.get_ByteTimeout()); },
                  [](O& o, A& a) { o.put_ByteTimeout(a.I4(0)); }));
    m.push_back(P(119, "CapBaudRate", VtBool, [](O& o, A&) { return TVariant(o.get_CapBaudRate()); }));
    m.push_back(P(120, "CapSignalDelay", VtBool, [](O& o, A&) { return TVariant(o.get_CapSignalDelay()); }));
    m.push_back(P(121, "CommandTimeout", VtI4, [](O& o, A&) { return TVariant(o.get_CommandTimeout()); },
                  [](O& o, A& a) { o.put_CommandTimeout(a.I4(0)); }));
    m.push_back(P(122, "ConnectionIndex", VtI4, [](O& o, A&) { return TVariant(o.get_ConnectionIndex()); },
                  [](O& o, A& a) { o.put_ConnectionIndex(a.I4(0)); }));
    m.push_back(P(123, "ConnectionName", VtText, [](O& o, A&) { return Text(o.get_ConnectionName()); }));
    m.push_back(P(124, "ConnectionText", VtText, [](O& o, A&) { return Text(o.get_ConnectionText()); }));
    m.push_back(P(125, "CPSerial", VtText, [](O& o, A&) { return Text(o.get_CPSerial()); }));
    m.push_back(P(126, "DayNumber", VtI4, [](O& o, A&) { return TVariant(o.get_DayNumber()); }));
    m.push_back(P(127, "DeviceOffTime", VtI4, [](O& o, A&) { return TVariant(o.get_DeviceOffTime()); },
                  [](O& o, A& a) { o.put_DeviceOffTime(a.I4(0)); }));
    m.push_back(P(128, "DeviceOnTime", VtI4, [](O& o, A&) { return TVariant(o.get_DeviceOnTime()); },
                  [](O& o, A& a) { o.put_DeviceOnTime(a.I4(0)); }));
    m.push_back(P(129, "DeviceSerial", VtText, [](O& o, A&) { return Text(o.get_DeviceSerial()); }));
    m.push_back(P(130, "DeviceVersion", VtText, [](O& o, A&) { return Text(o.get_DeviceVersion()); }));
    m.push_back(P(131, "DocDate", VtText, [](O& o, A&) { return Text(o.get_DocDate()); }));
    m.push_back(P(132, "DocTotal", VtR8, [](O& o, A&) { return TVariant(o.get_DocTotal()); }));
    m.push_back(P(133, "DocType", VtI4, [](O& o, A&) { return TVariant(o.get_DocType()); }));
    m.push_back(P(134, "DumpData", VtBytes, [](O& o, A&) { return Bytes(o.get_DumpData()); }));
    m.push_back(P(135, "DumpDataHex", VtText, [](O& o, A&) { return Text(o.get_DumpDataHex()); }));
    m.push_back(P(136, "Flags", VtI4, [](O& o, A&) { return TVariant(o.get_Flags()); }));
    m.push_back(P(137, "FragmentCode", VtI4, [](O& o, A&) { return TVariant(o.get_FragmentCode()); }));
    // The text of some commands, the device's bytes of others: a byte string for every answer.
    m.push_back(P(138, "FragmentText", VtBytes, [](O& o, A&) { return Bytes(o.get_FragmentText()); }));
    m.push_back(P(139, "IsActivated", VtBool, [](O& o, A&) { return TVariant(o.get_IsActivated()); }));
    m.push_back(P(140, "IsArcOpened", VtBool, [](O& o, A&) { return TVariant(o.get_IsArcOpened()); }));
    m.push_back(P(141, "IsDayOpened", VtBool, [](O& o, A&) { return TVariant(o.get_IsDayOpened()); }));
    m.push_back(P(142, "IsDocOpened", VtBool, [](O& o, A&) { return TVariant(o.get_IsDocOpened()); }));
    m.push_back(P(143, "IsFailure", VtBool, [](O& o, A&) { return TVariant(o.get_IsFailure()); }));
    m.push_back(P(144, "IsRepOpened", VtBool, [](O& o, A&) { return TVariant(o.get_IsRepOpened()); }));
    m.push_back(P(145, "LogEnabled", VtBool, [](O& o, A&) { return TVariant(o.get_LogEnabled()); },
                  [](O& o, A& a) { o.put_LogEnabled(a.Bool(0)); }));
    m.push_back(P(146, "MacNumber", VtI4, [](O& o, A&) { return TVariant(o.get_MacNumber()); }));
    m.push_back(P(147, "MacValue", VtI4, [](O& o, A&) { return TVariant(o.get_MacValue()); }));
    m.push_back(P(148, "MaxDumpPage", VtI4, [](O& o, A&) { return TVariant(o.get_MaxDumpPage()); }));
    m.push_back(P(149, "MinDumpPage", VtI4, [](O& o, A&) { return TVariant(o.get_MinDumpPage()); }));
    m.push_back(P(150, "PageSize", VtI4, [](O& o, A&) { return TVariant(o.get_PageSize()); }));
    m.push_back(P(151, "PortName", VtText, [](O& o, A&) { return Text(o.get_PortName()); },
                  [](O& o, A& a) { o.put_PortName(a.String(0)); }));
    m.push_back(P(152, "PortNames", VtText, [](O& o, A&) { return Text(o.get_PortNames()); }));
    m.push_back(P(153, "ResultCode", VtI4, [](O& o, A&) { return TVariant(o.get_ResultCode()); }));
    m.push_back(P(154, "ResultDescription", VtText, [](O& o, A&) { return Text(o.get_ResultDescription()); }));
    m.push_back(P(155, "RetBuyTotal", VtR8, [](O& o, A&) { return TVariant(o.get_RetBuyTotal()); }));
    m.push_back(P(156, "RetryCount", VtI4, [](O& o, A&) { return TVariant(o.get_RetryCount()); },
                  [](O& o, A& a) { o.put_RetryCount(a.I4(0)); }));
    m.push_back(P(157, "RetSaleTotal", VtR8, [](O& o, A&) { return TVariant(o.get_RetSaleTotal()); }));
    m.push_back(P(158, "RxData", VtBytes, [](O& o, A&) { return Bytes(o.get_RxData()); }));
    m.push_back(P(159, "RxDataHex", VtText, [](O& o, A&) { return Text(o.get_RxDataHex()); }));
    m.push_back(P(160, "SaleTotal", VtR8, [](O& o, A&) { return TVariant(o.get_SaleTotal()); }));
    m.push_back(P(161, "SerialOpened", VtBool, [](O& o, A&) { return TVariant(o.get_SerialOpened()); }));
    m.push_back(P(162, "SignalDelay", VtI4, [](O& o, A&) { return TVariant(o.get_SignalDelay()); },
                  [](O& o, A& a) { o.put_SignalDelay(a.I4(0)); }));
    m.push_back(P(163, "StatisticsCommandsFailed", VtI4,
                  [](O& o, A&) { return TVariant(o.get_StatisticsCommandsFailed()); }));
    m.push_back(P(164, "StatisticsCommandsSucceeded", VtI4,
                  [](O& o, A&) { return TVariant(o.get_StatisticsCommandsSucceeded()); }));
    m.push_back(P(165, "StatisticsRetryCount", VtI4, [](O& o, A&) { return TVariant(o.get_StatisticsRetryCount()); }));
    m.push_back(P(166, "TxData", VtBytes, [](O& o, A&) { return Bytes(o.get_TxData()); }));
    m.push_back(P(167, "TxDataHex", VtText, [](O& o, A&) { return Text(o.get_TxDataHex()); }));
    // Members added after the specified ones, each with a dispid of its own.
    m.push_back(P(CRONAL_DISPID_COMMANDACKNOWLEDGED, "CommandAcknowledged", VtBool,
                  [](O& o, A&) { return TVariant(o.get_CommandAcknowledged()); }));
    m.push_back(P(CRONAL_DISPID_LOADPARAMSERROR, "LoadParamsError", VtText,
                  [](O& o, A&) { return Text(o.get_LoadParamsError()); }));
    // clang-format on

    for (TMemberDef& member : m) {
        for (const TParamDef& p : member.Params) {
            member.ParamNames.push_back(p.Name);
            member.ParamTypes.push_back(p.Type);
            member.ParamFlags.push_back(p.Flags);
        }
    }
    return m;
}

std::string Lower(const char* text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

struct TMemberTable {
    std::vector<TMemberDef> Members = BuildMembers();
    std::unordered_map<std::string, size_t> ByName;
    std::map<int32_t, size_t> ByDispId;

    TMemberTable() {
        for (size_t i = 0; i < Members.size(); ++i) {
            ByName.emplace(Lower(Members[i].Name), i);
            ByDispId.emplace(Members[i].DispId, i);
        }
    }
    const TMemberDef* Find(int32_t dispid) const {
        auto it = ByDispId.find(dispid);
        return it == ByDispId.end() ? nullptr : &Members[it->second];
    }
};

const TMemberTable& Table() {
    static const TMemberTable table;
    return table;
}

// ---- The C function table ----

TCronalDrv& Owner(CronalDispatch* self) { return *reinterpret_cast<TDispatchFace*>(self)->Owner; }

void SetText(CronalVariant& variant, const std::string& text) { variant = TVariant(text).Detach(); }

void Fail(CronalExcepInfo* info, int32_t code, const std::string& message) {
    if (info == nullptr) return;
    info->code = code;
    SetText(info->description, message);
}

uint32_t DispAddRef(CronalDispatch* self) { return Owner(self).AddRef(); }
uint32_t DispRelease(CronalDispatch* self) { return Owner(self).Release(); }
int32_t DispQueryInterface(CronalDispatch* self, const char* iid, void** object) {
    return Owner(self).QueryInterface(iid, object);
}

int32_t DispGetIDsOfNames(CronalDispatch*, const char* name, int32_t* dispid) {
    if (name == nullptr || dispid == nullptr) return CRONAL_E_POINTER;
    try {
        const TMemberTable& table = Table();
        auto it = table.ByName.find(Lower(name));
        if (it == table.ByName.end()) return CRONAL_E_UNKNOWNNAME;
        *dispid = table.Members[it->second].DispId;
        return CRONAL_S_OK;
    } catch (...) {
        return CRONAL_E_OUTOFMEMORY;
    }
}

int32_t DispGetMemberCount(CronalDispatch*) { return static_cast<int32_t>(Table().Members.size()); }

int32_t DispGetMemberInfo(CronalDispatch*, int32_t index, CronalMemberInfo* info) {
    if (info == nullptr) return CRONAL_E_POINTER;
    const TMemberTable& table = Table();
    if (index < 0 || static_cast<size_t>(index) >= table.Members.size()) return CRONAL_E_INVALIDARG;
    const TMemberDef& m = table.Members[static_cast<size_t>(index)];
    info->dispid = m.DispId;
    info->kind = m.Kind;
    info->writable = m.Put ? 1 : 0;
    info->valueType = m.ValueType;
    info->paramCount = static_cast<int32_t>(m.Params.size());
    info->name = m.Name;
    info->paramNames = m.ParamNames.empty() ? nullptr : m.ParamNames.data();
    info->paramTypes = m.ParamTypes.empty() ? nullptr : m.ParamTypes.data();
    info->paramFlags = m.ParamFlags.empty() ? nullptr : m.ParamFlags.data();
    return CRONAL_S_OK;
}

int32_t DispInvoke(CronalDispatch* self, int32_t dispid, int32_t flags, CronalVariant* args, int32_t argCount,
                   CronalVariant* result, CronalExcepInfo* info) {
    if (result != nullptr) std::memset(result, 0, sizeof *result);
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    try {
        const TMemberDef* member = Table().Find(dispid);
        if (member == nullptr) throw TDispatchError{CRONAL_E_MEMBERNOTFOUND, Format("No member with dispid %d", dispid)};
        if (argCount < 0 || (argCount > 0 && args == nullptr))
            throw TDispatchError{CRONAL_E_INVALIDARG, Format("Invalid arguments for %s", member->Name)};
        const TArgList list(args, argCount, member->Name);
        ICronal_1_0& object = Owner(self);

        if ((flags & CRONAL_DISPATCH_PROPERTYPUT) != 0) {
            if (member->Kind != CRONAL_MEMBER_PROPERTY || !member->Put)
                throw TDispatchError{CRONAL_E_MEMBERNOTFOUND, Format("%s cannot be assigned", member->Name)};
            if (argCount != 1)
                throw TDispatchError{CRONAL_E_BADPARAMCOUNT, Format("%s takes one value", member->Name)};
            member->Put(object, list);
            return CRONAL_S_OK;
        }
        if ((flags & (CRONAL_DISPATCH_METHOD | CRONAL_DISPATCH_PROPERTYGET)) == 0)
            throw TDispatchError{CRONAL_E_INVALIDARG, Format("Invalid call kind %d for %s", flags, member->Name)};
        if (argCount != static_cast<int32_t>(member->Params.size()))
            throw TDispatchError{CRONAL_E_BADPARAMCOUNT,
                                 Format("%s takes %d arguments, %d given", member->Name,
                                        static_cast<int>(member->Params.size()), argCount)};
        TVariant value = member->Invoke(object, list);
        if (result != nullptr) *result = value.Detach();
        return CRONAL_S_OK;
    } catch (const TDispatchError& e) {
        Fail(info, ResultUnknownError, e.Message);
        return e.Status;
    } catch (const EAutomationError& e) {
        Fail(info, e.Code(), e.what());
        return CRONAL_E_EXCEPTION;
    } catch (const std::exception& e) {
        Fail(info, ResultUnknownError, e.what());
        return CRONAL_E_EXCEPTION;
    } catch (...) {
        Fail(info, ResultUnknownError, "Неизвестная ошибка");
        return CRONAL_E_EXCEPTION;
    }
}

void DispVariantClear(CronalVariant* variant) { CronalVariantClear(variant); }

int32_t DispAdvise(CronalDispatch* self, const CronalEventSink* sink) {
    try {
        Owner(self).SetEventSink(nullptr, sink);
        return CRONAL_S_OK;
    } catch (...) {
        return CRONAL_E_OUTOFMEMORY;
    }
}

}  // namespace

extern const CronalDispatchVtbl CronalDispatchTable = {
    DispAddRef,  DispRelease,       DispQueryInterface, DispGetIDsOfNames, DispGetMemberCount,
    DispGetMemberInfo, DispInvoke, DispVariantClear,   DispAdvise,
};

}  // namespace cronal
