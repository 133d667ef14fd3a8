/*
 * Registers the device subcommands on a CLI11 application through TCommandSet: the archive group,
 * the register group, interface and app-settings. Each Add function keeps the parsed option values
 * in a struct held by a shared_ptr. CLI11 writes the options into that struct's fields during
 * parsing. The command lambdas capture the same pointer and read those fields when the command
 * runs, with a TCommandContext that carries the device and the streams. Typed-in values are
 * converted inside Checked, so a conversion error becomes a usage error, and most device calls end
 * in Finish, which prints the result and picks the exit status.
 */
#include "cli/DeviceCommandsCli.h"

#include <algorithm>
#include <cinttypes>
#include <memory>

#include "cli/CliCommands.h"
#include "cli/CommandSet.h"
#include "cli/JsonCommands.h"
#include "common/Errors.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "testprog/AppSettings.h"
#include "testprog/DeviceActions.h"
#include "testprog/StatusReport.h"

namespace cronal::cli {

using namespace cronal::tst;

namespace {

const char kSimpleInterface[] = "Упрощенный интерфейс";
const char kFullInterface[] = "Полный интерфейс, доступны все команды";
const size_t kMaxSettingsText = 100;  // the settings dialog's limit for both names

// The short names of the operations on the command line, in the order of the page's buttons.
struct TOperationName {
    const char* Name;
    TOperationKind Kind;
};
// Each entry becomes one register subcommand, and the entry's Kind is copied into that
// subcommand's lambda.
const TOperationName kOperations[] = {
    {"sale", TOperationKind::Sale},
    {"buy", TOperationKind::Buy},
    {"return-sale", TOperationKind::RetSale},
    {"return-buy", TOperationKind::RetBuy},
    {"storno-sale", TOperationKind::StornoSale},
    {"storno-buy", TOperationKind::StornoBuy},
    {"storno-return-sale", TOperationKind::StornoRetSale},
    {"storno-return-buy", TOperationKind::StornoRetBuy},
};
// The text group's operations: the short names, in the order of TextOperationCaptions.
const char* const kTextOperations[] = {"sale", "buy", "return-sale", "return-buy"};

// Runs a check of values typed in; its conversion error is a wrong command line.
template <class Fn>
auto Checked(Fn fn) {
    // Only EConvertError is turned into EUsageError; other exceptions pass through unchanged, and
    // the callable's value is returned as it is.
    try {
        return fn();
    } catch (const EConvertError& e) {
        throw EUsageError(e.what());
    }
}

// The result panel's line on `out`; a failure also on `err`. The exit status of the call.
int Finish(ICrDevice& device, int32_t code, std::ostream& out, std::ostream& err) {
    // The result line is printed on success and failure alike, so the caller always sees the
    // device's answer; the error stream gets the same text again only when Succeeded rejects the
    // code.
    out << "Результат: " << ResultText(device) << '\n';
    if (device.Succeeded(code)) return ExitOk;
    err << ResultText(device) << '\n';
    return ExitFailure;
}

// A date and time typed in, or now.
TCrCloseParams CloseParams(const std::string& date, const std::string& time, int32_t operatorNumber) {
    return Checked([&] {
        // Now is read once, so a missing date and a missing time come from the same moment; each
        // is replaced on its own, so giving only --date keeps the current time.
        TDateTime now = TDateTime::Now();
        TDateTime d = date.empty() ? now : ParseDate(date, "Дата");
        TDateTime t = time.empty() ? now : ParseTime(time, "Время");
        // The operator number is narrowed to a byte; the --operator option limits it to 0..99
        // before this point.
        return MakeCloseParams(d, t, static_cast<uint8_t>(operatorNumber));
    });
}

// Counts the characters of UTF-8 text by counting every byte that is not a continuation byte
// (10xxxxxx); for example the three Cyrillic letters of "ККМ" take six bytes and count as 3.
size_t Utf8Length(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

// The order matters: --yes is tested before the terminal, so a script can confirm without one. End
// of input counts as no, and the answer is trimmed before it is compared with the accepted
// spellings; any other answer means no.
bool Confirm(const std::string& operation, const std::string& question, bool yes, bool terminal, std::istream& in,
             std::ostream& err) {
    if (yes) return true;
    if (!terminal)
        throw EUsageError("Операция \"" + operation +
                          "\" не выполнена: нет терминала для подтверждения. Подтвердите ее параметром --yes");
    err << question << " Выполнить? (да/нет): " << std::flush;
    std::string answer;
    if (!std::getline(in, answer)) return false;
    answer = TrimBlanks(answer);
    for (const char* accepted : {"да", "Да", "ДА", "д", "Д", "yes", "Yes", "YES", "y", "Y"})
        if (answer == accepted) return true;
    return false;
}

// ---- Registration ----

namespace {

// Asks before an operation that cannot be undone; says so when the answer is no.
bool Ask(TCommandContext& c, bool yes, const std::string& operation, const std::string& question) {
    if (Confirm(operation, question, yes, c.Terminal, c.In, c.Err)) return true;
    // The cancellation note goes to the error stream, and the caller then returns ExitFailure.
    c.Err << "Операция \"" << operation << "\" отменена\n";
    return false;
}

void AddArchiveCommands(CLI::App& app, TCommandSet& commands) {
    CLI::App* archive =
        TCommandSet::AddGroup(app, "archive", "Архив ЭКЛЗ: активизация, итог активизации, инициализация, закрытие");
    struct TArchiveArgs {
        bool Yes = false;
        TActivationFields Activation;
    };
    // One shared struct serves activate, init and close, and all three --yes flags write its
    // single Yes field; the lambdas capture the pointer, which keeps the bound fields alive after
    // this function returns.
    auto args = std::make_shared<TArchiveArgs>();
    TActivationFields& a = args->Activation;
    CLI::App* activate = commands.Add(
        *archive, "activate",
        "Активизация архива (необратима): на терминале спрашивает подтверждение, иначе нужен --yes",
        [args](TCommandContext& c) {
            // Conversion happens before the question, so a bad value is refused as a usage error
            // without asking; the converted record then fills the question, so the user confirms
            // the exact values that will be written.
            TCrActivation a = Checked([&] { return MakeActivation(args->Activation); });
            std::string question = "Активизация архива ЭКЛЗ необратима. ККМ \"" + a.EcrName + "\", серийный номер " +
                                   std::to_string(a.EcrSerial) + ", ИНН " + std::to_string(a.EcrTaxID) +
                                   ", регистрационный номер " + std::to_string(a.EcrRegID) + ", смена " +
                                   std::to_string(a.DayNumber) + ", " + DateTimeRecToStr(a.DateTime) + ".";
            // A refused confirmation exits with failure before anything reaches the device.
            if (!Ask(c, args->Yes, "Активизация архива", question)) return int(ExitFailure);
            WriteLines(c.Out, SplitCrLf(ActivateArchive(*c.Device, a) + "\r\n"));
            return int(ExitOk);
        });
    activate->add_option("--date", a.Date, "Дата: ДД.ММ.ГГГГ (сегодня)");
    activate->add_option("--time", a.Time, "Время: чч:мм (сейчас)");
    activate->add_option("--inn", a.TaxID, "ИНН (123456)");
    activate->add_option("--ecr-serial", a.EcrSerial, "Серийный номер ККМ (1234567890)");
    activate->add_option("--reg-number", a.RegID, "Регистрационный номер ККМ (287634827)");
    activate->add_option("--name", a.EcrName, "Название ККМ (\"ККМ 1\"), не длиннее количества символов");
    activate->add_option("--day", a.DayNumber, "Номер смены (0)");
    // The width is restricted to the two listed values, and the parser refuses any other number.
    activate->add_option("--width", a.TextLength, "Количество символов: 40 или 16 (40)")
        ->check(CLI::IsMember({16, 40}));
    activate->add_flag("--yes", args->Yes, "Выполнить без вопроса");
    commands.Add(*archive, "summary", "Итог активизации", [](TCommandContext& c) {
        WriteLines(c.Out, SplitCrLf(ArchiveActivationSummary(*c.Device) + "\r\n"));
        return int(ExitOk);
    });
    CLI::App* init = commands.Add(*archive, "init", "Инициализация архива (стирает архив): подтверждение или --yes",
                                  [args](TCommandContext& c) {
                                      if (!Ask(c, args->Yes, "Инициализация архива",
                                               "Инициализация архива стирает архив ЭКЛЗ."))
                                          return int(ExitFailure);
                                      // init and close report through Finish, so their exit status
                                      // follows the device's result code.
                                      return Finish(*c.Device, c.Device->InitArchive(), c.Out, c.Err);
                                  });
    init->add_flag("--yes", args->Yes, "Выполнить без вопроса");
    CLI::App* close = commands.Add(
        *archive, "close", "Закрытие архива (необратимо): подтверждение или --yes", [args](TCommandContext& c) {
            if (!Ask(c, args->Yes, "Закрытие архива",
                     "Закрытие архива ЭКЛЗ необратимо: после него ЭКЛЗ не регистрирует документы."))
                return int(ExitFailure);
            return Finish(*c.Device, c.Device->CloseArchive(), c.Out, c.Err);
        });
    close->add_flag("--yes", args->Yes, "Выполнить без вопроса");
}

void AddRegisterCommands(CLI::App& app, TCommandSet& commands) {
    CLI::App* reg = TCommandSet::AddGroup(
        app, "register", "Регистрация: операции, сторно, скидка, надбавка, текст, закрытие документа и смены, отмена");
    struct TRegisterArgs {
        int32_t Department = 1;
        std::string Quantity = "1";
        std::string Amount;
        std::string TextOperation = "sale";
        std::string TextValue;
        std::string Date, Time;
        int32_t Operator = 0;
    };
    // Every subcommand of the group binds its options to this one struct, so the eight operations,
    // discount, charge and text share the same Department, Amount and other fields; the defaults
    // here match the values in the help texts' parentheses.
    auto args = std::make_shared<TRegisterArgs>();
    for (const TOperationName& op : kOperations) {
        // The kind is copied out of the table entry, so each lambda owns its own value.
        TOperationKind kind = op.Kind;
        CLI::App* sub = commands.Add(*reg, op.Name, OperationCaption(op.Kind), [args, kind](TCommandContext& c) {
            TCrOperation operation;
            operation.Department = static_cast<uint8_t>(args->Department);
            // Quantity is parsed with three fractional digits and amount with two; both go through
            // Checked, so a value ParseDecimal rejects becomes a usage error before any device
            // call.
            operation.Quantity = Checked([&] { return ParseDecimal(args->Quantity, 3, MaxQuantity, "Количество"); });
            operation.Amount = Checked([&] { return ParseDecimal(args->Amount, 2, MaxAmount, "Сумма"); });
            return Finish(*c.Device, RegisterOperation(*c.Device, kind, operation), c.Out, c.Err);
        });
        sub->add_option("--department", args->Department, "Отдел: 0..255 (1)")->check(CLI::Range(0, 255));
        sub->add_option("--quantity", args->Quantity, "Количество: до трех знаков после точки (1)");
        sub->add_option("--amount", args->Amount, "Сумма, руб.: до двух знаков после точки, например 1.15")
            ->required();
    }
    // Shared by discount and charge; it reads Amount when the command runs, after parsing has
    // filled it.
    auto amount = [args] { return Checked([&] { return ParseDecimal(args->Amount, 2, MaxAmount, "Сумма"); }); };
    CLI::App* discount = commands.Add(*reg, "discount", "Скидка", [amount](TCommandContext& c) {
        return Finish(*c.Device, c.Device->Discount(amount()), c.Out, c.Err);
    });
    discount->add_option("--amount", args->Amount, "Сумма скидки, руб.")->required();
    CLI::App* charge = commands.Add(*reg, "charge", "Надбавка", [amount](TCommandContext& c) {
        return Finish(*c.Device, c.Device->Charge(amount()), c.Out, c.Err);
    });
    charge->add_option("--amount", args->Amount, "Сумма надбавки, руб.")->required();
    CLI::App* text = commands.Add(*reg, "text", "Записать текст (до 40 символов)", [args](TCommandContext& c) {
        // The text is checked against the 40-character limit before anything is sent; the 0 only
        // gives Checked a value to return and is discarded.
        Checked([&] {
            CheckDeviceText(args->TextValue, 40, "Текст");
            return 0;
        });
        // The position in kTextOperations selects the code. The IsMember check on --operation
        // guarantees a match, so the index is 0..3; for example "return-sale" gives 2.
        int index = static_cast<int>(
            std::find(std::begin(kTextOperations), std::end(kTextOperations), args->TextOperation) -
            std::begin(kTextOperations));
        TCrDepText text;
        text.Code = TextOperationCode(index);
        text.Department = static_cast<uint8_t>(args->Department);
        text.Text = args->TextValue;
        return Finish(*c.Device, c.Device->WriteText(text), c.Out, c.Err);
    });
    text->add_option("--operation", args->TextOperation, "Операция: sale, buy, return-sale, return-buy (sale)")
        ->check(CLI::IsMember({"sale", "buy", "return-sale", "return-buy"}));
    text->add_option("--department", args->Department, "Отдел: 0..255 (1)")->check(CLI::Range(0, 255));
    text->add_option("TEXT", args->TextValue, "Текст")->required();
    CLI::App* closeDocument = commands.Add(*reg, "close-document", "Закрыть документ", [args](TCommandContext& c) {
        TCrMac mac;
        int rc = Finish(*c.Device, c.Device->CloseDocument(CloseParams(args->Date, args->Time, args->Operator), mac),
                        c.Out, c.Err);
        // The MAC number and value are printed only when Finish reports success.
        if (rc == ExitOk) {
            c.Out << "Номер КПК: " << mac.MacNumber << '\n';
            c.Out << "Значение КПК: " << mac.MacValue << '\n';
        }
        return rc;
    });
    CLI::App* closeDay = commands.Add(*reg, "close-day", "Закрыть смену", [args](TCommandContext& c) {
        return Finish(*c.Device, c.Device->CloseDay(CloseParams(args->Date, args->Time, args->Operator)), c.Out, c.Err);
    });
    // close-document and close-day share the date, time and operator fields; --operator is
    // required on both, while an omitted date or time means now through CloseParams.
    for (CLI::App* sub : {closeDocument, closeDay}) {
        sub->add_option("--date", args->Date, "Дата: ДД.ММ.ГГГГ (сегодня)");
        sub->add_option("--time", args->Time, "Время: чч:мм (сейчас)");
        sub->add_option("--operator", args->Operator, "Оператор: 0..99")->required()->check(CLI::Range(0, 99));
    }
    commands.Add(*reg, "cancel", "Отменить документ",
                 [](TCommandContext& c) { return Finish(*c.Device, c.Device->CancelDocument(), c.Out, c.Err); });
}

void AddInterfaceCommand(CLI::App& app, TCommandSet& commands) {
    struct TInterfaceArgs {
        int32_t Baud = 0;
        int32_t Timeout = 0;
        bool Save = false;
    };
    auto args = std::make_shared<TInterfaceArgs>();
    CLI::App* interface = commands.Add(
        app, "interface", "Запись параметров связи ЭКЛЗ: скорость и таймаут", [args](TCommandContext& c) {
            ICrDevice& device = *c.Device;
            // The parameters are written first at the current speed; without --save, or after a
            // failure, the command stops here with Finish's status.
            int rc = Finish(device, device.WriteInterfaceParams(args->Baud, args->Timeout), c.Out, c.Err);
            if (rc != ExitOk || !args->Save) return rc;
            // The device answers at its new speed from now on.
            device.SetBaudRate(args->Baud);
            // The save goes through CheckResult instead of Finish, so no second result line is
            // printed; a fixed note follows once the save has been sent.
            device.CheckResult(device.SaveParams());
            c.Out << "Параметры связи сохранены\n";
            return int(ExitOk);
        });
    interface->add_option("--baud", args->Baud, "Скорость: 2400, 4800, 9600, 19200, 38400, 57600, 115200")
        ->required()
        ->check(CLI::IsMember(std::vector<int32_t>(std::begin(InterfaceBaudRates), std::end(InterfaceBaudRates))));
    interface->add_option("--timeout", args->Timeout, "Таймаут: 0..255")
        ->required()
        ->check(CLI::Range(0, MaxInterfaceTimeout));
    interface->add_flag("--save", args->Save,
                        "После записи установить эту скорость в драйвере и сохранить параметры связи");
}

void AddAppSettingsCommand(CLI::App& app, TCommandSet& commands) {
    struct TAppSettingsArgs {
        // std::optional tells an option that was not given from one given as an empty string, so
        // --company "" clears the name while leaving the option out keeps it.
        std::optional<std::string> Company, Director;
        bool Simple = false, Full = false;
    };
    auto args = std::make_shared<TAppSettingsArgs>();
    CLI::App* appSettings = commands.Add(
        app, "app-settings", "Параметры программы (общие с CronalTst): организация, руководитель, вид интерфейса",
        [args](TCommandContext& c) {
            const TAppSettingsArgs& o = *args;
            // Both lengths are counted in characters, not bytes, and checked before any setting is
            // touched, so a value that is too long changes nothing; for example 100 Cyrillic
            // letters (200 bytes) pass and 101 are refused.
            for (const auto& [value, what] :
                 {std::pair{&o.Company, "Название организации"}, {&o.Director, "ФИО руководителя"}})
                if (*value && Utf8Length(**value) > kMaxSettingsText)
                    throw EUsageError(Format("%s длиннее %zu символов", what, kMaxSettingsText));
            TAppSettings& settings = Settings();
            // changed is computed before the assignments and decides whether the file is written;
            // with no options the command only prints the current values.
            bool changed = o.Company || o.Director || o.Simple || o.Full;
            if (o.Company) settings.CompanyName = *o.Company;
            if (o.Director) settings.DirectorName = *o.Director;
            // --simple sets the simple interface and --full clears it; the two flags exclude each
            // other, so at most one is set here.
            if (o.Simple || o.Full) settings.SimpleInterface = o.Simple;
            c.Out << "Название организации: " << settings.CompanyName << '\n';
            c.Out << "ФИО руководителя: " << settings.DirectorName << '\n';
            c.Out << "Интерфейс: " << (settings.SimpleInterface ? kSimpleInterface : kFullInterface) << '\n';
            c.Out << "Файл: " << settings.FileName() << '\n';
            if (!changed) return int(ExitOk);
            // A failed save is reported on the error stream with the file name and gives
            // ExitFailure, although the values printed above already show the new settings.
            if (!settings.Save()) {
                c.Err << "Не удалось сохранить параметры в файл \"" << settings.FileName() << "\"\n";
                return int(ExitFailure);
            }
            c.Out << "Параметры сохранены\n";
            return int(ExitOk);
        });
    // add_option_function stores a value only when the option appears, which leaves the optional
    // empty otherwise.
    appSettings->add_option_function<std::string>(
        "--company", [args](const std::string& v) { args->Company = v; }, "Название организации (до 100 символов)");
    appSettings->add_option_function<std::string>(
        "--director", [args](const std::string& v) { args->Director = v; }, "ФИО руководителя (до 100 символов)");
    auto* simple = appSettings->add_flag("--simple", args->Simple, kSimpleInterface);
    auto* full = appSettings->add_flag("--full", args->Full, kFullInterface);
    simple->excludes(full);
}

}  // namespace

// Registers the four parts in turn on the same application and command set.
void AddDeviceCommands(CLI::App& app, TCommandSet& commands) {
    AddArchiveCommands(app, commands);
    AddRegisterCommands(app, commands);
    AddInterfaceCommand(app, commands);
    AddAppSettingsCommand(app, commands);
}

}  // namespace cronal::cli
