// The subcommands of `cronal`, each over the process-wide device client. Every command writes its
// result to `out` and its messages (Russian, as the system's texts) to `err`, and returns the exit
// status: 0 success, 1 the device reported a failure or the check found errors, 2 bad usage.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "common/Errors.h"
#include "testprog/CrDevice.h"
#include "testprog/ReplaceRequest.h"

namespace cronal::cli {

enum TExitCode { ExitOk = 0, ExitFailure = 1, ExitUsage = 2 };

// A command line that names something impossible (a cable, a baud rate, hex text).
class EUsageError : public Exception {
public:
    using Exception::Exception;
};

// The ranges the command line takes for the byte time-out and the retry count (the driver's property
// page has the same): beyond them a command to a silent device would wait for hours.
inline constexpr int32_t MinByteTimeout = 0, MaxByteTimeout = 32767;  // ms
inline constexpr int32_t MinRetryCount = 1, MaxRetryCount = 100;

// Connection settings given on the command line; the rest comes from the driver's settings file.
struct TConnectionOptions {
    std::optional<std::string> Port;
    std::optional<int32_t> Baud;
    std::optional<std::string> Cable;  // index 0..4, a short name or the driver's name of the cable
    std::optional<int32_t> Timeout;    // byte time-out, ms: MinByteTimeout..MaxByteTimeout
    std::optional<int32_t> Retries;    // MinRetryCount..MaxRetryCount
};

// The cable's index from "0".."4", a short name (rs232, lpt, rs232-isp, ftdi-rs232, ftdi-i2c) or the
// driver's own name of the cable ("Кабель RS232"); EUsageError otherwise.
int32_t ResolveCable(tst::ICrDevice& device, const std::string& text);
// Adds --port, --baud, --cable, --timeout and --retries to the command line; after parsing, the
// function returned gives the options given.
std::function<TConnectionOptions()> AddConnectionOptions(CLI::App& app);
// Pushes the given options into the driver (cable first, so the others go to that cable); a value
// outside its range is EUsageError before anything is set.
void ApplyConnectionOptions(tst::ICrDevice& device, const TConnectionOptions& options);

struct TRequestOptions {
    bool Check = true;  // run the device check first
    bool ActiveTest = false;
    std::optional<std::string> EklzSerial, EcrSerial, EcrName, ActivationDate, FailureDate, TestDate;
    std::optional<std::string> CompanyName, DirectorName, FailureText, TestResult, NotSavedReason;
    std::optional<std::string> Verify;  // a signature to check against the request's values
    std::optional<std::string> PdfFile;  // also write the printed form there
};

struct TSettingsOptions {
    bool Save = false;
    bool Ports = false;
    // The driver's other settings; given ones are set for this run and kept with Save.
    std::optional<int32_t> SignalDelay;    // 0..32767
    std::optional<int32_t> DeviceOnTime;   // ms, 0..10000
    std::optional<int32_t> DeviceOffTime;  // ms, 0..10000
    std::optional<bool> LogEnabled;
};

// status: which button of the status page, and --json.
struct TStatusOptions {
    enum TMode { Full, Status1, Status2, Activation, Serial, Version };
    TMode Mode = Full;
    bool Json = false;
};

int RunStatus(tst::ICrDevice& device, std::ostream& out, std::ostream& err);
int RunStatusCommand(tst::ICrDevice& device, const TStatusOptions& options, std::ostream& out, std::ostream& err);
int RunCheck(tst::ICrDevice& device, bool activeTest, std::ostream& out, std::ostream& err);
int RunRequest(tst::ICrDevice& device, const TRequestOptions& options, std::ostream& out, std::ostream& err);
// Whether this build can write the printed request as PDF (it has Qt's GUI module).
bool RequestPdfAvailable();
// Writes the printed request with its signature as a one-page A4 PDF file, without a window.
void WriteRequestPdfFile(const std::string& fileName, const tst::TReplaceRequest& request, const std::string& signature);

int RunSend(tst::ICrDevice& device, const std::string& hex, std::ostream& out, std::ostream& err);
int RunFind(tst::ICrDevice& device, bool allPorts, bool allCables, bool save, std::ostream& out,
            std::ostream& err);
int RunSettings(tst::ICrDevice& device, const TSettingsOptions& options, std::ostream& out, std::ostream& err);

}  // namespace cronal::cli
