// The dump and report subcommands on the command line, over the commands of testprog/dump.
#include "cli/DumpCommandsCli.h"

#include <unistd.h>

#include <atomic>
#include <iostream>
#include <memory>

#include "cli/CliCommands.h"
#include "cli/CommandSet.h"
#include "cli/InterruptGuard.h"
#include "cli/JsonCommands.h"
#include "testprog/OperationStatus.h"
#include "testprog/dump/DumpCommands.h"
#include "testprog/dump/DumpLoaders.h"

namespace cronal::cli {

namespace {

// Builds the options for device readings. Interrupted points at the flag that a TInterruptGuard
// clears and the signal sets. Terminal is true only when the error stream is std::cerr itself and
// standard error is a tty, so output sent to another stream, a file or a pipe counts as no
// terminal. resume defaults to false, which report --device relies on.
tst::TDumpRunOptions RunOptions(const std::ostream& err, bool resume = false) {
    tst::TDumpRunOptions options;
    options.Resume = resume;
    options.Interrupted = &TInterruptGuard::Interrupted();
    options.Terminal = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
    return options;
}

}  // namespace

void AddDumpCommands(CLI::App& app, TCommandSet& commands) {
    CLI::App* dump =
        TCommandSet::AddGroup(app, "dump", "Дамп памяти ЭКЛЗ: чтение с устройства, проверка и описание файла дампа");

    struct TReadArgs {
        std::string Kind = "data";
        std::string Pages;
        std::string Output;
        bool Resume = false;
    };
    // The options write into this shared struct during parsing and the lambda reads it when run;
    // the data kind is the default the help text names.
    auto r = std::make_shared<TReadArgs>();
    CLI::App* read = commands.Add(*dump, "read", "Прочитать дамп с ЭКЛЗ в файл; Ctrl-C прерывает чтение",
                                  [r](TCommandContext& c) {
                                      // The guard lives for the whole reading, so Ctrl-C during it
                                      // sets the flag instead of ending the program, and the
                                      // earlier handlers are restored when the lambda returns.
                                      TInterruptGuard guard;
                                      // The context's device is wrapped as the dump source handed
                                      // to the runner.
                                      auto source = std::make_shared<tst::TCrDumpDevice>(c.Device);
                                      tst::TOperationStatus status;
                                      return tst::RunDumpRead(source, r->Kind, r->Pages, r->Output, status, c.Out,
                                                              c.Err, RunOptions(c.Err, r->Resume));
                                  });
    read->add_option("--kind", r->Kind, "Тип дампа: data (только данные, по умолчанию), full (полный), fragment (неполный)")
        ->check(CLI::IsMember({"data", "full", "fragment"}));
    read->add_option("--pages", r->Pages, "Страницы A-B: для неполного дампа, для полного — только эти страницы");
    read->add_option("-o,--output", r->Output, "Файл дампа (.dmp)")->required();
    read->add_flag("--resume", r->Resume,
                   "Продолжить прерванное ошибкой чтение полного или неполного дампа с той же ЭКЛЗ "
                   "(страницы из ФАЙЛ.partial)");

    // check needs only the file name, so a single shared string holds it.
    auto checkFile = std::make_shared<std::string>();
    CLI::App* check = commands.Add(*dump, "check", "Проверить файл дампа", [checkFile](TCommandContext& c) {
        return tst::RunDumpCheck(*checkFile, c.Out, c.Err);
    });
    check->add_option("FILE", *checkFile, "Файл дампа")->required();

    struct TInfoArgs {
        std::string File;
        bool Log = false, Json = false;
    };
    auto i = std::make_shared<TInfoArgs>();
    CLI::App* info = commands.Add(*dump, "info", "Тип, заголовок и количество смен, документов и текстов файла дампа",
                                  [i](TCommandContext& c) {
                                      // --json takes its own path through RunDumpInfoJson; the
                                      // parser already refuses --log alongside it.
                                      if (i->Json) return RunDumpInfoJson(i->File, c.Out, c.Err);
                                      return tst::RunDumpInfo(i->File, i->Log, c.Out, c.Err);
                                  });
    info->add_option("FILE", i->File, "Файл дампа")->required();
    info->add_flag("--log", i->Log, "Показать протокол разбора дампа");
    info->add_flag("--json", i->Json, DumpInfoJsonHelp)->excludes("--log");

    struct TReportArgs {
        std::string Kind = "tape";
        std::string Range;
        std::string File;
        bool FromDevice = false;
        std::string Output;
    };
    auto rep = std::make_shared<TReportArgs>();
    CLI::App* report = commands.Add(
        app, "report", "Отчет по дампу (из файла или прочитанному с ЭКЛЗ) и проверка отчета", [rep](TCommandContext& c) {
            // -o is checked by hand in the lambda, so it is demanded only when the report itself
            // runs.
            if (rep->Output.empty()) throw EUsageError("Не задан файл отчета: -o ФАЙЛ");
            // Exactly one source is allowed. The comparison is true when neither a file nor
            // --device is given, and also when both are given, for example "report dump.dmp
            // --device"; the parser's excludes rule also refuses that second case.
            if (rep->File.empty() == !rep->FromDevice) throw EUsageError("Задайте файл дампа или --device");
            if (!rep->FromDevice) return tst::RunReport(rep->File, rep->Kind, rep->Range, rep->Output, c.Out, c.Err);
            // Only the device path needs the guard and a dump source; a report from a file runs
            // without catching signals.
            TInterruptGuard guard;
            auto source = std::make_shared<tst::TCrDumpDevice>(c.Device);
            tst::TOperationStatus status;
            return tst::RunDeviceReport(source, rep->Kind, rep->Range, rep->Output, status, c.Out, c.Err,
                                        RunOptions(c.Err));
        });
    report->add_option("--kind", rep->Kind,
                       "Тип отчета: tape (контрольная лента, по умолчанию), z (итоги смен), totals (общий итог), "
                       "docs (документы по номеру КПК)")
        ->check(CLI::IsMember({"tape", "z", "totals", "docs"}));
    report->add_option("--range", rep->Range, "Смены A-B (для docs — номера КПК); без него все");
    auto* file = report->add_option("FILE", rep->File, "Файл дампа");
    auto* device = report->add_flag("--device", rep->FromDevice, "Прочитать дамп данных с ЭКЛЗ");
    file->excludes(device);
    report->add_option("-o,--output", rep->Output, "Файл отчета");

    auto reportFile = std::make_shared<std::string>();
    // check is a subcommand of report rather than of dump, and it verifies the signature of an
    // existing report file.
    CLI::App* reportCheck = commands.Add(*report, "check", "Проверить подпись файла отчета",
                                         [reportFile](TCommandContext& c) {
                                             return tst::RunReportCheck(*reportFile, c.Out, c.Err);
                                         });
    reportCheck->add_option("FILE", *reportFile, "Файл отчета")->required();
}

}  // namespace cronal::cli
