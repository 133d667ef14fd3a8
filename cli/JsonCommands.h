// The script-readable forms of status, check, dump info and linktest (--json): one JSON object on
// standard output, its field names in English, for scripts that watch many registers. The exit
// status is the one of the text form. When the command cannot run at all (the driver missing, a
// file unreadable) the object still comes, with "ok": false and "error".
#pragma once

#include <ostream>
#include <string>

#include "testprog/CrDevice.h"
#include "testprog/console/LinkTest.h"

namespace cronal::cli {

// The fields, as --help lists them.
inline const char* const StatusJsonHelp =
    "Вывод одним объектом JSON: ok, activated, resultCode, resultDescription, failedStep (шаг, на котором "
    "цепочка остановилась), version, serial, status1 {docTotal, docDate, macNumber, deviceSerial, flags, "
    "flagsText, docType, archiveOpened, activated, reportOpened, documentOpened, dayOpened, failure}, "
    "status2 {dayNumber, saleTotal, buyTotal, returnSaleTotal, returnBuyTotal}, activation [строки], "
    "error";
inline const char* const CheckJsonHelp =
    "Вывод одним объектом JSON: ok, summary, errorCount, errors [строки], serial, version, activated, "
    "archiveOpened, dayNumber, activationDate, deviceDate, ecrName, lastMacNumber, programVersion, "
    "connection, error";
inline const char* const DumpInfoJsonHelp =
    "Вывод одним объектом JSON: ok, file, kind (data, full, fragment), size, ecrName, ecrSerial, ecrTaxId, "
    "ecrRegId, activationDay, eklzSerial, eklzVersion, companyName, days, documents, texts, error";
inline const char* const LinkTestJsonHelp =
    "Вывод одним объектом JSON: ok, connection, commands, retries, errors, speed (команд/с), commandTime "
    "(мс), errorPercent, seconds, serial";

int RunStatusJson(tst::ICrDevice& device, std::ostream& out, std::ostream& err);
int RunCheckJson(tst::ICrDevice& device, bool activeTest, std::ostream& out, std::ostream& err);
int RunDumpInfoJson(const std::string& fileName, std::ostream& out, std::ostream& err);
// The object of a command that could not run: {"ok": false, "error": message}.
std::string JsonFailure(const std::string& message);
// The link test's object; serial is left out when empty.
std::string LinkTestJson(const tst::TLinkStatistics& statistics, const std::string& connection, double seconds,
                         const std::string& serial);

}  // namespace cronal::cli
