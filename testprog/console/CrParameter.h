// The parameters of the command console: one input or output field of an EKLZ command with its
// encoding (ten types), its range and its current value, and the ordered list that owns them.
//
// Types: 0 binary, 1 packed BCD, 2 decimal digits, 3 text, 4 hex, 5 length, 6 flags, 7 dump page,
// 8 date, 9 time. Inputs are encoded into the bytes sent after the command code; outputs are
// decoded from the answer data, each taking its bytes from the front.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/DateUtils.h"
#include "common/Types.h"

namespace cronal::tst {

enum TCrParamType : int32_t {
    ptBinary = 0,
    ptBCD = 1,
    ptDigits = 2,
    ptText = 3,
    ptHex = 4,
    ptLength = 5,
    ptFlags = 6,
    ptDump = 7,
    ptDate = 8,
    ptTime = 9,
};

struct TCrParameterRec {
    int32_t ID = 0;
    std::string Name;
    std::string Value;
    std::string Text;  // shown in the report; Value except for dump pages
    int64_t Min = 0;
    int64_t Max = 0;
    int32_t Size = 0;  // bytes; 0 = all remaining bytes on output
    int32_t Type = ptBinary;
    bool Visible = true;
};

class TCrParameters;

class TCrParameter {
public:
    TCrParameter(const TCrParameterRec& data, TCrParameters* owner) : Data(data), owner_(owner) {}

    TCrParameterRec Data;
    TCrParameters* Owner() const { return owner_; }

    const std::string& Name() const { return Data.Name; }
    const std::string& Value() const { return Data.Value; }
    void SetValue(const std::string& value) { Data.Value = value; Data.Text = value; }

    // Checks the range (types 0, 1, 6) and returns the bytes sent for Value. A text without a
    // fixed size takes `textLength` bytes (when not negative), right-aligned with blanks in front.
    // Errors: EDriverError 106 out of range, EConvertError not a number, Exception
    // "Invalid parameter value" for a value wider than its field.
    ByteString Encode(int textLength = -1) const;
    // Takes this parameter's bytes from the front of `data` into Value and Text.
    // "Неверная длина данных" when the data are shorter than a fixed-size field.
    void Decode(ByteString& data);
    // The range check alone.
    void CheckRange() const;

private:
    TCrParameters* owner_;
};

class TCrParameters {
public:
    TCrParameters() = default;
    TCrParameters(const TCrParameters&) = delete;
    TCrParameters& operator=(const TCrParameters&) = delete;

    TCrParameter& Add(const TCrParameterRec& data);
    size_t Count() const { return items_.size(); }
    TCrParameter& operator[](size_t index) { return *items_[index]; }
    const TCrParameter& operator[](size_t index) const { return *items_[index]; }
    // Exception "Parameter not found" when no parameter has the ID.
    TCrParameter& ItemByID(int32_t id);
    // The first parameter of that name, or null.
    TCrParameter* Find(const std::string& name);
    int VisibleCount() const;
    // Width for the report's tab stops: the longest Name in characters + 10.
    int NameWidth() const;
    // Date parameters (type 8) to the date of `now`, time parameters (type 9) to its time.
    void SetDateTime(const TDateTime& now);
    void Clear() { items_.clear(); }

    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<TCrParameter>> items_;
};

// Value as a 64-bit integer; EConvertError when it is not one.
int64_t ParamToInt64(const std::string& value);
// The dump listing of a page: "", "Длина данных: N", then one line per 16 bytes; empty for no bytes.
std::vector<std::string> DumpListing(const ByteString& data);
std::string DumpListingText(const ByteString& data);  // the lines joined with CR LF

}  // namespace cronal::tst
