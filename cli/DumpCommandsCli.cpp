// The dump and report subcommands on the command line, over the commands of testprog/dump.
#include "cli/DumpCommandsCli.h"

#include <unistd.h>

#include <atomic>
#include <iostream>
#include <memory>

#include "cli/CliCommands.h"
#include "cli/InterruptGuard.h"
#include "cli/JsonCommands.h"
#include "testprog/OperationStatus.h"
#include "testprog/dump/DumpCommands.h"
#include "testprog/dump/DumpLoaders.h"

namespace cronal::cli {

namespace {

tst::TDumpRunOptions RunOptions(const std::ostream& err, bool resume = false) {
    tst::TDumpRunOptions options;
    options.Resume = resume;
    options.Interrupted = &TInterruptGuard::Interrupted();
    options.Terminal = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
    return options;
}

}  // namespace

void TDumpCommands::Register(CLI::App& app) {
    dump_ = app.add_subcommand("dump", "Дамп памяти ЭКЛЗ: чтение с устройства, проверка и описание файла дампа");
    dump_->require_subcommand(1);

    read_ = dump_->add_subcommand("read", "Прочитать дамп с ЭКЛЗ в файл; Ctrl-C прерывает чтение");
    read_->add_option("--kind", kind_, "Тип дампа: data (только данные, по умолчанию), full (полный), fragment (неполный)")
        ->check(CLI::IsMember({"data", "full", "fragment"}));
    read_->add_option("--pages", pages_, "Страницы A-B: для неполного дампа, для полного — только эти страницы");
    read_->add_option("-o,--output", output_, "Файл дампа (.dmp)")->required();
    read_->add_flag("--resume", resume_,
                    "Продолжить прерванное ошибкой чтение полного или неполного дампа с той же ЭКЛЗ "
                    "(страницы из ФАЙЛ.partial)");

    check_ = dump_->add_subcommand("check", "Проверить файл дампа");
    check_->add_option("FILE", file_, "Файл дампа")->required();

    info_ = dump_->add_subcommand("info", "Тип, заголовок и количество смен, документов и текстов файла дампа");
    info_->add_option("FILE", file_, "Файл дампа")->required();
    info_->add_flag("--log", log_, "Показать протокол разбора дампа");
    info_->add_flag("--json", json_, DumpInfoJsonHelp)->excludes("--log");

    report_ = app.add_subcommand("report", "Отчет по дампу (из файла или прочитанному с ЭКЛЗ) и проверка отчета");
    report_->add_option("--kind", reportKind_,
                        "Тип отчета: tape (контрольная лента, по умолчанию), z (итоги смен), totals (общий итог), "
                        "docs (документы по номеру КПК)")
        ->check(CLI::IsMember({"tape", "z", "totals", "docs"}));
    report_->add_option("--range", range_, "Смены A-B (для docs — номера КПК); без него все");
    auto* file = report_->add_option("FILE", reportFile_, "Файл дампа");
    auto* device = report_->add_flag("--device", fromDevice_, "Прочитать дамп данных с ЭКЛЗ");
    file->excludes(device);
    report_->add_option("-o,--output", reportOutput_, "Файл отчета");

    reportCheck_ = report_->add_subcommand("check", "Проверить подпись файла отчета");
    reportCheck_->add_option("FILE", checkFile_, "Файл отчета")->required();
}

bool TDumpCommands::Selected() const { return (dump_ && *dump_) || (report_ && *report_); }

int TDumpCommands::Run(tst::ICrDevicePtr device, std::ostream& out, std::ostream& err) {
    if (*check_) return tst::RunDumpCheck(file_, out, err);
    if (*info_ && json_) return RunDumpInfoJson(file_, out, err);
    if (*info_) return tst::RunDumpInfo(file_, log_, out, err);
    if (*reportCheck_) return tst::RunReportCheck(checkFile_, out, err);
    if (*read_) {
        TInterruptGuard guard;
        auto source = std::make_shared<tst::TCrDumpDevice>(std::move(device));
        tst::TOperationStatus status;
        return tst::RunDumpRead(source, kind_, pages_, output_, status, out, err, RunOptions(err, resume_));
    }
    if (*report_) {
        if (reportOutput_.empty()) throw EUsageError("Не задан файл отчета: -o ФАЙЛ");
        if (reportFile_.empty() == !fromDevice_) throw EUsageError("Задайте файл дампа или --device");
        if (!fromDevice_) return tst::RunReport(reportFile_, reportKind_, range_, reportOutput_, out, err);
        TInterruptGuard guard;
        auto source = std::make_shared<tst::TCrDumpDevice>(std::move(device));
        tst::TOperationStatus status;
        return tst::RunDeviceReport(source, reportKind_, range_, reportOutput_, status, out, err, RunOptions(err));
    }
    return ExitUsage;
}

}  // namespace cronal::cli
