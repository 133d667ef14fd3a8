#include "cli/DeviceCommandsCli.h"

#include <algorithm>
#include <cinttypes>

#include "cli/CliCommands.h"
#include "cli/JsonCommands.h"
#include "common/Errors.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "testprog/AppSettings.h"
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
    try {
        return fn();
    } catch (const EConvertError& e) {
        throw EUsageError(e.what());
    }
}

void WriteLines(std::ostream& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) out << line << '\n';
}

// The result panel's line on `out`; a failure also on `err`. The exit status of the call.
int Finish(ICrDevice& device, int32_t code, std::ostream& out, std::ostream& err) {
    out << "Результат: " << ResultText(device) << '\n';
    if (device.Succeeded(code)) return ExitOk;
    err << ResultText(device) << '\n';
    return ExitFailure;
}

// A date and time typed in, or now.
TCrCloseParams CloseParams(const std::string& date, const std::string& time, int32_t operatorNumber) {
    return Checked([&] {
        TDateTime now = TDateTime::Now();
        TDateTime d = date.empty() ? now : ParseDate(date, "Дата");
        TDateTime t = time.empty() ? now : ParseTime(time, "Время");
        return MakeCloseParams(d, t, static_cast<uint8_t>(operatorNumber));
    });
}

size_t Utf8Length(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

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

// ---- status ----

int RunStatusCommand(ICrDevice& device, const TStatusOptions& o, std::ostream& out, std::ostream& err) {
    if (o.Json) return RunStatusJson(device, out, err);
    TPageText page;
    switch (o.Mode) {
        case TStatusOptions::Full: return RunStatus(device, out, err);
        case TStatusOptions::Status1: page = StatusByCode1(device); break;
        case TStatusOptions::Status2: page = StatusByCode2(device); break;
        case TStatusOptions::Activation: page = ActivationSummary(device); break;
        case TStatusOptions::Serial: page = SerialNumberText(device); break;
        case TStatusOptions::Version: page = VersionText(device); break;
    }
    if (page.Code == 0) {
        WriteLines(out, page.Lines);
        return ExitOk;
    }
    err << ResultText(device) << '\n';
    return ExitFailure;
}

// ---- Registration ----

void TDeviceCommands::Register(CLI::App& app) {
    // archive
    archive_ = app.add_subcommand("archive", "Архив ЭКЛЗ: активизация, итог активизации, инициализация, закрытие");
    archive_->require_subcommand(1);
    TActivationFields& a = activation_;
    activate_ = archive_->add_subcommand(
        "activate", "Активизация архива (необратима): на терминале спрашивает подтверждение, иначе нужен --yes");
    activate_->add_option("--date", a.Date, "Дата: ДД.ММ.ГГГГ (сегодня)");
    activate_->add_option("--time", a.Time, "Время: чч:мм (сейчас)");
    activate_->add_option("--inn", a.TaxID, "ИНН (123456)");
    activate_->add_option("--ecr-serial", a.EcrSerial, "Серийный номер ККМ (1234567890)");
    activate_->add_option("--reg-number", a.RegID, "Регистрационный номер ККМ (287634827)");
    activate_->add_option("--name", a.EcrName, "Название ККМ (\"ККМ 1\"), не длиннее количества символов");
    activate_->add_option("--day", a.DayNumber, "Номер смены (0)");
    activate_->add_option("--width", a.TextLength, "Количество символов: 40 или 16 (40)")
        ->check(CLI::IsMember({16, 40}));
    activate_->add_flag("--yes", yes_, "Выполнить без вопроса");
    summary_ = archive_->add_subcommand("summary", "Итог активизации");
    init_ = archive_->add_subcommand("init", "Инициализация архива (стирает архив): подтверждение или --yes");
    init_->add_flag("--yes", yes_, "Выполнить без вопроса");
    close_ = archive_->add_subcommand("close", "Закрытие архива (необратимо): подтверждение или --yes");
    close_->add_flag("--yes", yes_, "Выполнить без вопроса");

    // register
    register_ = app.add_subcommand(
        "register", "Регистрация: операции, сторно, скидка, надбавка, текст, закрытие документа и смены, отмена");
    register_->require_subcommand(1);
    for (const TOperationName& op : kOperations) {
        CLI::App* sub = register_->add_subcommand(op.Name, OperationCaption(op.Kind));
        sub->add_option("--department", department_, "Отдел: 0..255 (1)")->check(CLI::Range(0, 255));
        sub->add_option("--quantity", quantity_, "Количество: до трех знаков после точки (1)");
        sub->add_option("--amount", amount_, "Сумма, руб.: до двух знаков после точки, например 1.15")->required();
        operations_.push_back({sub, op.Kind});
    }
    discount_ = register_->add_subcommand("discount", "Скидка");
    discount_->add_option("--amount", amount_, "Сумма скидки, руб.")->required();
    charge_ = register_->add_subcommand("charge", "Надбавка");
    charge_->add_option("--amount", amount_, "Сумма надбавки, руб.")->required();
    text_ = register_->add_subcommand("text", "Записать текст (до 40 символов)");
    text_->add_option("--operation", textOperation_, "Операция: sale, buy, return-sale, return-buy (sale)")
        ->check(CLI::IsMember({"sale", "buy", "return-sale", "return-buy"}));
    text_->add_option("--department", department_, "Отдел: 0..255 (1)")->check(CLI::Range(0, 255));
    text_->add_option("TEXT", textValue_, "Текст")->required();
    closeDocument_ = register_->add_subcommand("close-document", "Закрыть документ");
    closeDay_ = register_->add_subcommand("close-day", "Закрыть смену");
    for (CLI::App* sub : {closeDocument_, closeDay_}) {
        sub->add_option("--date", date_, "Дата: ДД.ММ.ГГГГ (сегодня)");
        sub->add_option("--time", time_, "Время: чч:мм (сейчас)");
        sub->add_option("--operator", operator_, "Оператор: 0..99")->required()->check(CLI::Range(0, 99));
    }
    cancel_ = register_->add_subcommand("cancel", "Отменить документ");

    // interface
    interface_ = app.add_subcommand("interface", "Запись параметров связи ЭКЛЗ: скорость и таймаут");
    interface_->add_option("--baud", interfaceBaud_, "Скорость: 2400, 4800, 9600, 19200, 38400, 57600, 115200")
        ->required()
        ->check(CLI::IsMember(std::vector<int32_t>(std::begin(InterfaceBaudRates), std::end(InterfaceBaudRates))));
    interface_->add_option("--timeout", interfaceTimeout_, "Таймаут: 0..255")
        ->required()
        ->check(CLI::Range(0, MaxInterfaceTimeout));
    interface_->add_flag("--save", interfaceSave_,
                         "После записи установить эту скорость в драйвере и сохранить параметры связи");

    // app-settings
    appSettings_ = app.add_subcommand(
        "app-settings", "Параметры программы (общие с CronalTst): организация, руководитель, вид интерфейса");
    appSettings_->add_option_function<std::string>(
        "--company", [this](const std::string& v) { company_ = v; }, "Название организации (до 100 символов)");
    appSettings_->add_option_function<std::string>(
        "--director", [this](const std::string& v) { director_ = v; }, "ФИО руководителя (до 100 символов)");
    auto* simple = appSettings_->add_flag("--simple", simple_, kSimpleInterface);
    auto* full = appSettings_->add_flag("--full", full_, kFullInterface);
    simple->excludes(full);
}

bool TDeviceCommands::Selected() const {
    return (archive_ && *archive_) || (register_ && *register_) || (interface_ && *interface_) ||
           (appSettings_ && *appSettings_);
}

int TDeviceCommands::Run(ICrDevice& device, std::ostream& out, std::ostream& err) {
    if (*archive_) return RunArchive(device, out, err);
    if (*register_) return RunRegister(device, out, err);
    if (*interface_) return RunInterface(device, out, err);
    if (*appSettings_) return RunAppSettings(out, err);
    return ExitUsage;
}

bool TDeviceCommands::Ask(const std::string& operation, const std::string& question, std::ostream& err) {
    if (Confirm(operation, question, yes_, Terminal, Input ? *Input : std::cin, err)) return true;
    err << "Операция \"" << operation << "\" отменена\n";
    return false;
}

// ---- archive ----

int TDeviceCommands::RunArchive(ICrDevice& device, std::ostream& out, std::ostream& err) {
    if (*activate_) {
        TCrActivation a = Checked([&] { return MakeActivation(activation_); });
        std::string question = "Активизация архива ЭКЛЗ необратима. ККМ \"" + a.EcrName + "\", серийный номер " +
                               std::to_string(a.EcrSerial) + ", ИНН " + std::to_string(a.EcrTaxID) +
                               ", регистрационный номер " + std::to_string(a.EcrRegID) + ", смена " +
                               std::to_string(a.DayNumber) + ", " + DateTimeRecToStr(a.DateTime) + ".";
        if (!Ask("Активизация архива", question, err)) return ExitFailure;
        WriteLines(out, SplitCrLf(ActivateArchive(device, a) + "\r\n"));
        return ExitOk;
    }
    if (*summary_) {
        WriteLines(out, SplitCrLf(ArchiveActivationSummary(device) + "\r\n"));
        return ExitOk;
    }
    if (*init_) {
        if (!Ask("Инициализация архива", "Инициализация архива стирает архив ЭКЛЗ.", err)) return ExitFailure;
        return Finish(device, device.InitArchive(), out, err);
    }
    if (*close_) {
        if (!Ask("Закрытие архива",
                 "Закрытие архива ЭКЛЗ необратимо: после него ЭКЛЗ не регистрирует документы.", err))
            return ExitFailure;
        return Finish(device, device.CloseArchive(), out, err);
    }
    return ExitUsage;
}

// ---- register ----

int TDeviceCommands::RunRegister(ICrDevice& device, std::ostream& out, std::ostream& err) {
    for (const TOperationCommand& op : operations_) {
        if (!*op.App) continue;
        TCrOperation operation;
        operation.Department = static_cast<uint8_t>(department_);
        operation.Quantity = Checked([&] { return ParseDecimal(quantity_, 3, MaxQuantity, "Количество"); });
        operation.Amount = Checked([&] { return ParseDecimal(amount_, 2, MaxAmount, "Сумма"); });
        return Finish(device, RegisterOperation(device, op.Kind, operation), out, err);
    }
    if (*discount_ || *charge_) {
        double amount = Checked([&] { return ParseDecimal(amount_, 2, MaxAmount, "Сумма"); });
        return Finish(device, *discount_ ? device.Discount(amount) : device.Charge(amount), out, err);
    }
    if (*text_) {
        Checked([&] {
            CheckDeviceText(textValue_, 40, "Текст");
            return 0;
        });
        int index = static_cast<int>(std::find(std::begin(kTextOperations), std::end(kTextOperations), textOperation_) -
                                     std::begin(kTextOperations));
        TCrDepText text;
        text.Code = TextOperationCode(index);
        text.Department = static_cast<uint8_t>(department_);
        text.Text = textValue_;
        return Finish(device, device.WriteText(text), out, err);
    }
    if (*closeDocument_) {
        TCrMac mac;
        int rc = Finish(device, device.CloseDocument(CloseParams(date_, time_, operator_), mac), out, err);
        if (rc == ExitOk) {
            out << "Номер КПК: " << mac.MacNumber << '\n';
            out << "Значение КПК: " << mac.MacValue << '\n';
        }
        return rc;
    }
    if (*closeDay_) return Finish(device, device.CloseDay(CloseParams(date_, time_, operator_)), out, err);
    if (*cancel_) return Finish(device, device.CancelDocument(), out, err);
    return ExitUsage;
}

// ---- interface ----

int TDeviceCommands::RunInterface(ICrDevice& device, std::ostream& out, std::ostream& err) {
    int rc = Finish(device, device.WriteInterfaceParams(interfaceBaud_, interfaceTimeout_), out, err);
    if (rc != ExitOk || !interfaceSave_) return rc;
    // The device answers at its new speed from now on.
    device.SetBaudRate(interfaceBaud_);
    device.CheckResult(device.SaveParams());
    out << "Параметры связи сохранены\n";
    return ExitOk;
}

// ---- app-settings ----

int TDeviceCommands::RunAppSettings(std::ostream& out, std::ostream& err) {
    for (const auto& [value, what] : {std::pair{&company_, "Название организации"}, {&director_, "ФИО руководителя"}})
        if (*value && Utf8Length(**value) > kMaxSettingsText)
            throw EUsageError(Format("%s длиннее %zu символов", what, kMaxSettingsText));
    TAppSettings& settings = Settings();
    bool changed = company_ || director_ || simple_ || full_;
    if (company_) settings.CompanyName = *company_;
    if (director_) settings.DirectorName = *director_;
    if (simple_ || full_) settings.SimpleInterface = simple_;
    out << "Название организации: " << settings.CompanyName << '\n';
    out << "ФИО руководителя: " << settings.DirectorName << '\n';
    out << "Интерфейс: " << (settings.SimpleInterface ? kSimpleInterface : kFullInterface) << '\n';
    out << "Файл: " << settings.FileName() << '\n';
    if (!changed) return ExitOk;
    if (!settings.Save()) {
        err << "Не удалось сохранить параметры в файл \"" << settings.FileName() << "\"\n";
        return ExitFailure;
    }
    out << "Параметры сохранены\n";
    return ExitOk;
}

}  // namespace cronal::cli
