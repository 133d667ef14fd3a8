#include "cli/CliCommands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "common/DateUtils.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "testprog/AppInfo.h"
#include "testprog/AppSettings.h"
#include "testprog/DocSignature.h"
#include "testprog/HealthReport.h"
#include "testprog/ReplaceRequest.h"
#include "testprog/StatusReport.h"

namespace cronal::cli {

using namespace cronal::tst;

namespace {

const int kConnectionCount = 5;
const char* const kCableAliases[kConnectionCount] = {"rs232", "lpt", "rs232-isp", "ftdi-rs232", "ftdi-i2c"};
const int32_t kBaudRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// "%d, %s" of the driver's result, as the result panel shows it.
std::string ResultText(ICrDevice& device) {
    const int32_t code = device.ResultCode();
    return std::to_string(code) + ", " + device.DescribeResult(code);
}

// Lines of a CR LF text, each written on its own line.
void WriteLines(std::ostream& out, const std::string& text, const std::string& indent = "") {
    size_t start = 0;
    while (start < text.size()) {
        size_t pos = text.find("\r\n", start);
        out << indent << text.substr(start, pos == std::string::npos ? std::string::npos : pos - start) << '\n';
        if (pos == std::string::npos) break;
        start = pos + 2;
    }
}

// The text of a report's paragraphs from `first` on, one line each, as they read without their
// indents and tab stops. Returns the number of paragraphs the document has.
size_t WriteParagraphs(std::ostream& out, const TReportDocument& doc, size_t first) {
    const auto& paragraphs = doc.Paragraphs();
    for (size_t i = first; i < paragraphs.size(); ++i) out << paragraphs[i].Text() << '\n';
    return paragraphs.size();
}

}  // namespace

int32_t ResolveCable(ICrDevice& device, const std::string& text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] < '0' + kConnectionCount) return text[0] - '0';
    for (int i = 0; i < kConnectionCount; ++i)
        if (Lower(text) == kCableAliases[i]) return i;
    for (int i = 0; i < kConnectionCount; ++i) {
        device.CheckResult(device.GetConnectionParams(i));
        if (device.ConnectionName() == text) return i;
    }
    std::string known;
    for (int i = 0; i < kConnectionCount; ++i) known += std::string(i ? ", " : "") + kCableAliases[i];
    throw EUsageError("Неизвестный кабель \"" + text + "\" (0..4 или " + known + ")");
}

void ApplyConnectionOptions(ICrDevice& device, const TConnectionOptions& o) {
    if (o.Baud && std::find(std::begin(kBaudRates), std::end(kBaudRates), *o.Baud) == std::end(kBaudRates))
        throw EUsageError("Неверное значение скорости обмена: " + std::to_string(*o.Baud));
    if (o.Timeout && (*o.Timeout < MinByteTimeout || *o.Timeout > MaxByteTimeout))
        throw EUsageError(Format("Неверное значение таймаута: %d (допустимо от %d до %d мс)", *o.Timeout,
                                 MinByteTimeout, MaxByteTimeout));
    if (o.Retries && (*o.Retries < MinRetryCount || *o.Retries > MaxRetryCount))
        throw EUsageError(Format("Неверное количество попыток: %d (допустимо от %d до %d)", *o.Retries,
                                 MinRetryCount, MaxRetryCount));
    if (o.Cable) device.SetConnectionIndex(ResolveCable(device, *o.Cable));
    if (o.Port) device.SetPortName(*o.Port);
    if (o.Baud) device.SetBaudRate(*o.Baud);
    if (o.Timeout) device.SetByteTimeout(*o.Timeout);
    if (o.Retries) device.SetRetryCount(*o.Retries);
}

// ---- status ----

int RunStatus(ICrDevice& device, std::ostream& out, std::ostream& err) {
    TFullStatus status = ReadFullStatus(device);
    for (const std::string& line : status.Lines) out << line << '\n';
    if (status.Code == 0) return ExitOk;
    // A device that is not activated has no activation record: that is its state, not a failure.
    bool notActivated = status.Step == "ReadActivationTxt" && status.Status1.Valid && !status.Status1.IsActivated;
    if (notActivated) {
        out << "\nЭКЛЗ не активизирована.\n";
        return ExitOk;
    }
    err << status.Step << ": " << status.Code << ", " << status.Description << '\n';
    return ExitFailure;
}

// ---- check ----

int RunCheck(ICrDevice& device, bool activeTest, std::ostream& out, std::ostream& err) {
    TKorHealthReport report;
    ReadHealthReport(device, activeTest, report);
    TReportDocument doc;
    BuildHealthReport(report, doc);
    size_t written = WriteParagraphs(out, doc, 0);
    out.flush();
    try {
        AddConnectionReport(device, MainCaption(), doc);
        WriteParagraphs(out, doc, written);
    } catch (const std::exception& e) {
        err << UserMessage(e) << '\n';
        return ExitFailure;
    }
    return report.ErrorCount == 0 ? ExitOk : ExitFailure;
}

// ---- request ----

int RunRequest(ICrDevice& device, const TRequestOptions& o, std::ostream& out, std::ostream& err) {
    if (o.PdfFile && !RequestPdfAvailable())
        throw EUsageError("Запись заявки в PDF недоступна: программа собрана без Qt (CRONAL_GUI=OFF)");
    if (o.PdfFile && o.PdfFile->empty()) throw EUsageError("Не задано имя файла PDF");
    TKorHealthReport report;
    if (o.Check) ReadHealthReport(device, o.ActiveTest, report);
    TReplaceRequest r = TReplaceRequest::FromReport(report, Settings(), TDateTime::Now());
    auto take = [](std::string& field, const std::optional<std::string>& value) {
        if (value) field = *value;
    };
    take(r.EklzSerial, o.EklzSerial);
    take(r.EcrSerial, o.EcrSerial);
    take(r.EcrName, o.EcrName);
    take(r.ActivationDate, o.ActivationDate);
    take(r.FailureDate, o.FailureDate);
    take(r.TestDate, o.TestDate);
    take(r.CompanyName, o.CompanyName);
    take(r.DirectorName, o.DirectorName);
    take(r.FailureText, o.FailureText);
    take(r.TestResult, o.TestResult);
    r.SetDumpSaved(!o.NotSavedReason);
    if (o.NotSavedReason) r.DumpNotSavedText = *o.NotSavedReason;
    std::string signature = r.Signature();

    out << "Заявка на замену ЭКЛЗ\n\n";
    out << "Заводской номер ЭКЛЗ: " << r.EklzSerial << '\n';
    out << "Дата активизации ЭКЛЗ: " << r.ActivationDate << '\n';
    out << "Модель ККТ: " << r.EcrName << '\n';
    out << "Заводской номер ККТ: " << r.EcrSerial << '\n';
    out << "Наименование ЦТО: " << r.CompanyName << '\n';
    out << "Дата отказа ЭКЛЗ: " << r.FailureDate << '\n';
    out << "Версия тестирующего ПО: " << r.TestVersion << '\n';
    out << "Внешнее проявление отказа:\n";
    WriteLines(out, r.FailureText, "  ");
    out << "Результаты проверки ЭКЛЗ и выявленные неисправности:\n";
    WriteLines(out, r.TestResult, "  ");
    out << "Данные архива из ЭКЛЗ на технический носитель информации " << r.DumpSavedText << '\n';
    if (!r.IsDumpSaved) {
        out << "Причина невыполнения переноса данных:\n";
        WriteLines(out, r.DumpNotSavedText, "  ");
    }
    out << "Директор ЦТО: " << r.DirectorName << '\n';
    out << "Дата: " << r.TestDate << '\n';
    out << "Сертификат подлинности:\n" << signature << '\n';

    if (o.Verify) {
        try {
            TDocSignature::Verify(r.SignedText(), HexToStr(*o.Verify));
            out << "Подпись верна\n";
        } catch (const Exception& e) {
            err << UserMessage(e) << '\n';
            return ExitFailure;
        }
    }
    if (o.PdfFile) {
        WriteRequestPdfFile(*o.PdfFile, r, signature);
        out << "Заявка записана в файл " << *o.PdfFile << '\n';
    }
    return ExitOk;
}

// ---- send ----

int RunSend(ICrDevice& device, const std::string& hex, std::ostream& out, std::ostream& err) {
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ' ')
            throw EUsageError("Неверная строка команды: \"" + hex + "\"");
    ByteString data = HexToStr(hex);
    if (data.empty()) throw EUsageError("Неверная строка команды: \"" + hex + "\"");
    ByteString answer;
    int32_t code = device.SendCommand(data, answer);
    out << "Передано: " << StrToHex(device.TxData()) << '\n';
    out << "Принято:  " << StrToHex(device.RxData()) << '\n';
    out << "Ответ:    " << StrToHex(answer) << '\n';
    out << "Результат: " << ResultText(device) << '\n';
    if (device.Succeeded(code)) return ExitOk;
    err << ResultText(device) << '\n';
    return ExitFailure;
}

// ---- find ----

int RunFind(ICrDevice& device, bool allPorts, bool allCables, bool save, std::ostream& out, std::ostream& err) {
    int32_t params = (allPorts ? 1 : 0) | (allCables ? 2 : 0);
    if (!device.FindDevice(params)) {
        err << ResultText(device) << '\n';
        return ExitFailure;
    }
    int32_t index = device.ConnectionIndex();
    device.CheckResult(device.GetConnectionParams(index));
    out << "Устройство найдено\n";
    out << "Кабель:   " << index << ", " << device.ConnectionName() << '\n';
    out << "Порт:     " << device.PortName() << '\n';
    out << "Скорость: " << device.BaudRate() << '\n';
    if (save) {
        device.CheckResult(device.SaveParams());
        out << "Параметры связи сохранены\n";
    }
    return ExitOk;
}

// ---- settings ----

int RunSettings(ICrDevice& device, const TSettingsOptions& o, std::ostream& out, std::ostream& err) {
    if (o.SignalDelay) device.SetSignalDelay(*o.SignalDelay);
    if (o.DeviceOnTime) device.SetDeviceOnTime(*o.DeviceOnTime);
    if (o.DeviceOffTime) device.SetDeviceOffTime(*o.DeviceOffTime);
    if (o.LogEnabled) device.SetLogEnabled(*o.LogEnabled);
    if (o.Save) device.CheckResult(device.SaveParams());
    int32_t index = device.ConnectionIndex();
    device.CheckResult(device.GetConnectionParams(index));
    out << "Кабель:                " << index << ", " << device.ConnectionName() << '\n';
    out << "Порт:                  " << device.PortName() << '\n';
    out << "Скорость:              " << device.BaudRate() << '\n';
    out << "Таймаут, мс:           " << device.ByteTimeout() << '\n';
    out << "Количество повторов:   " << device.RetryCount() << '\n';
    out << "Время включения, мс:   " << device.DeviceOnTime() << '\n';
    out << "Время выключения, мс:  " << device.DeviceOffTime() << '\n';
    out << "Задержка, мксек.:      " << device.SignalDelay() << '\n';
    out << "Лог включен:           " << (device.LogEnabled() ? "да" : "нет") << '\n';
    if (o.Ports) {
        TPortNameList ports;
        device.FillPortNames(index, ports);
        out << "Порты:\n";
        for (const TPortName& p : ports) out << "  " << p.Name << '\n';
    }
    if (o.Save) out << "Параметры связи сохранены\n";
    else if (o.SignalDelay || o.DeviceOnTime || o.DeviceOffTime || o.LogEnabled)
        err << "Параметры заданы только для этого запуска; сохранить их: --save\n";
    return ExitOk;
}

}  // namespace cronal::cli
