/*
 * Builds the command console's catalogue when constructed. AddTemplates fills templates_ with
 * parameter records keyed by ID. AddCatalogue then creates groups and commands whose inputs and
 * outputs are copies of those templates, some with their own default. The order matters because
 * AddCatalogue looks each ID up and throws on one that is missing. AllCommands flattens the tree
 * to its non-group entries, and FindCommands looks them up by name, caption or command code.
 */
#include "testprog/console/CrModel.h"

#include <cstdlib>
#include <functional>
#include <initializer_list>

#include "common/Errors.h"

namespace cronal::tst {

namespace {

// One input or output of a catalogue entry: a template ID, with its own default when Default is
// set.
struct TParamRef {
    int32_t ID;
    // When non-null, replaces both Value and Text of the copied template.
    const char* Default = nullptr;
};

}  // namespace

TCrModel::TCrModel() {
    // Templates must exist first: the catalogue's Template lookups throw for any ID not yet added.
    AddTemplates();
    AddCatalogue();
}

void TCrModel::AddTemplates() {
    // Stores a template under id, so an id added twice keeps the last record; Value and Text start
    // equal, and visible false keeps the parameter out of VisibleCount although EncodeInputs still
    // sends it.
    auto add = [&](int32_t id, const char* name, int32_t type, int32_t size, int64_t min, int64_t max,
                   const char* value, bool visible = true) {
        TCrParameterRec r;
        r.ID = id;
        r.Name = name;
        r.Type = type;
        r.Size = size;
        r.Min = min;
        r.Max = max;
        r.Value = value;
        r.Text = value;
        r.Visible = visible;
        templates_[id] = r;
    };
    // Largest values of 12 and 10 decimal digits, the limits of the six- and five-byte BCD fields
    // below.
    const int64_t n12 = 999999999999LL, n10 = 9999999999LL;
    add(6, "заводской номер ККМ", ptDigits, 12, 0, 0, "012345678912");
    add(7, "ИНН", ptBCD, 6, 0, n12, "012345678912");
    add(8, "регистрационный номер", ptBCD, 6, 0, n12, "012345678912");
    add(9, "номер смены", ptBinary, 2, 0, 65535, "0");
    add(10, "количество символов", ptLength, 1, 0, 0, "40");
    add(11, "название ККМ", ptText, 0, 0, 0, "ККМ1");
    add(12, "номер КПК", ptBCD, 4, 0, 99999999, "0");
    add(13, "значение КПК", ptBCD, 3, 0, 999999, "0");
    add(14, "строка КПК", ptText, 0, 0, 0, "0");
    add(15, "код скорости", ptBinary, 1, 0, 6, "2");
    add(16, "таймаут", ptBinary, 1, 0, 255, "10");
    add(17, "номер страницы", ptBinary, 2, 0, 65535, "0");
    add(18, "страница архива", ptDump, 0, 0, 0, "0");
    add(19, "код команды", ptBinary, 1, 0, 255, "0");
    add(20, "код отдела", ptBinary, 1, 0, 99, "1");
    add(21, "передаваемая строка", ptText, 40, 0, 0, "");
    add(22, "данные", ptHex, 0, 0, 0, "");
    add(23, "данные", ptText, 0, 0, 0, "");
    // Hidden selectors whose min and max are equal, so only 1 or 2 passes the range check; they
    // tell the two 0x07 status requests apart.
    add(24, "код", ptBinary, 1, 1, 1, "1", false);
    add(25, "код", ptBinary, 1, 2, 2, "2", false);
    add(26, "итог документа", ptBCD, 5, 0, n10, "0");
    add(27, "номер ЭКЛЗ", ptBCD, 5, 0, n10, "0");
    add(28, "флаги ЭКЛЗ", ptFlags, 1, 0, 255, "0");
    add(29, "итог продаж", ptBCD, 6, 0, n12, "0");
    add(30, "итог покупок", ptBCD, 6, 0, n12, "0");
    add(31, "итог возвратов продаж", ptBCD, 6, 0, n12, "0");
    add(32, "итог возвратов покупок", ptBCD, 6, 0, n12, "0");
    add(33, "номер теста", ptBinary, 1, 0, 255, "0");
    add(34, "код оператора", ptBinary, 1, 0, 255, "0");
    add(36, "количество", ptBCD, 4, 0, 99999999, "1000");
    add(37, "сумма", ptBCD, 5, 0, n10, "1");
    add(38, "номер ЭКЛЗ", ptText, 0, 0, 0, "0");
    add(39, "код фрагмента", ptBinary, 1, 0, 255, "0");
    add(40, "код отчета", ptBinary, 1, 0, 99, "0", false);
    add(41, "дата 1", ptDate, 3, 0, 0, "01.01.09");
    add(42, "дата 2", ptDate, 3, 0, 0, "01.01.09");
    // Two bytes are sent, but the day numbers are held to one byte's range.
    add(43, "номер смены 1", ptBinary, 2, 0, 255, "1");
    add(44, "номер смены 2", ptBinary, 2, 0, 255, "1");
    add(45, "дата", ptDate, 3, 0, 0, "01.01.09");
    add(46, "время", ptTime, 2, 0, 0, "01:01");
}

// Throws "Parameter not found" for an ID that has no template.
const TCrParameterRec& TCrModel::Template(int32_t id) const {
    auto it = templates_.find(id);
    if (it == templates_.end()) throw Exception("Parameter not found");
    return it->second;
}

void TCrModel::AddCatalogue() {
    // Each ref copies its template by value, so a default set here changes only this command's
    // parameter.
    auto fill = [&](TCrParameters& list, std::initializer_list<TParamRef> refs) {
        for (const auto& ref : refs) {
            TCrParameterRec r = Template(ref.ID);
            if (ref.Default) r.Value = r.Text = ref.Default;
            list.Add(r);
        }
    };
    auto command = [&](TCrCommands& group, uint8_t code, const char* name, std::initializer_list<TParamRef> in,
                       std::initializer_list<TParamRef> out) -> TCrCommand& {
        auto& c = group.Add(std::make_unique<TCrNormalCommand>(code, name));
        fill(c.InputParams, in);
        fill(c.OutputParams, out);
        return c;
    };
    auto group = [&](TCrCommands& parent, const char* name) -> TCrCommands& {
        // A group is a plain TCrCommand whose Execute does nothing; the returned list is where its
        // children go.
        return parent.Add(std::make_unique<TCrCommand>(name)).Commands();
    };

    TCrCommands& main = group(commands_, "Основные команды");
    main.Add(std::make_unique<TCrENQCommand>());
    // Inputs and outputs are template IDs in wire order: activation sends date 45, time 46 and so
    // on, with the length 10 right before the text 11 whose length it gives.
    command(main, 0x01, "Активизация", {{45}, {46}, {6}, {7}, {8}, {9}, {10}, {11}}, {{12}, {13}});
    command(main, 0x81, "Активизация, текст", {{45}, {46}, {6}, {7}, {8}, {9}, {10}, {11}}, {{14}});
    command(main, 0x02, "Установка параметров", {{15}, {16}}, {});
    command(main, 0x03, "Запрос дампа архива", {{17}}, {{18}});
    command(main, 0x04, "Произвольный текст", {{19}, {20}, {21}}, {});
    command(main, 0x05, "Запрос бинарных данных", {}, {{22}});
    // Two entries share code 0x05 and differ only in how the answer is decoded; a search by code
    // returns both.
    command(main, 0x05, "Запрос текстовых данных", {}, {{23}});
    command(main, 0x06, "Прекращение", {}, {});
    // Both status requests use code 0x07; the hidden input 24 or 25 decides which record the
    // device returns.
    command(main, 0x07, "Запрос состояния 1", {{24}}, {{26}, {45}, {46}, {12}, {27}, {28}});
    command(main, 0x07, "Запрос состояния 2", {{25}}, {{9}, {29}, {30}, {31}, {32}});
    command(main, 0x08, "Тест архива", {{33}}, {});
    command(main, 0x09, "Закрытие смены", {{45}, {46}, {34}}, {});
    command(main, 0x0A, "Закрытие архива", {}, {});
    command(main, 0x10, "Продажа", {{20}, {36}, {37}}, {});
    command(main, 0x11, "Покупка", {{20}, {36}, {37}}, {});
    command(main, 0x12, "Возврат продажи", {{20}, {36}, {37}}, {});
    command(main, 0x13, "Возврат покупки", {{20}, {36}, {37}}, {});
    command(main, 0x14, "Запрос номера ЭКЛЗ, число", {}, {{27}});
    command(main, 0x94, "Запрос номера ЭКЛЗ, текст", {}, {{38}});
    command(main, 0x16, "Скидка", {{37}}, {});
    command(main, 0x17, "Надбавка", {{37}}, {});
    command(main, 0x18, "Сторно позиции", {{19}, {20}, {36}, {37}}, {});
    command(main, 0x18, "Сторно скидки", {{19}, {37}}, {});
    command(main, 0x19, "Завершение документа", {{45}, {46}, {34}}, {{12}, {13}});
    command(main, 0x99, "Завершение документа, текст", {{45}, {46}, {34}}, {{14}});
    command(main, 0x20, "Запрос контрольной ленты", {{9}}, {{39}, {11}});
    command(main, 0xA0, "Запрос контрольной ленты, текст", {{9}}, {{14}});
    command(main, 0x21, "Запрос документа", {{12}}, {{39}, {11}});
    command(main, 0xA1, "Запрос документа, текст", {{12}}, {{14}});

    // The eight reports, in binary and in text form.
    struct TReport {
        const char* Name;
        const char* Code;
        bool ByDates;
        bool ByDepartment;
    };
    // Each Code becomes the default of the hidden report-code template 40.
    const TReport reports[] = {
        {"Полный по датам по отделу", "0", true, true},
        {"Краткий по датам по отделу", "1", true, true},
        {"Полный по номерам смен по отделу", "2", false, true},
        {"Краткий по номерам смен  по отделу", "3", false, true},
        {"Полный по датам по закрытиям смен", "4", true, false},
        {"Краткий по датам по закрытиям смен", "5", true, false},
        {"Полный по номерам смен по закрытиям смен", "6", false, false},
        {"Краткий по номерам смен  по закрытиям смен", "7", false, false},
    };
    // Builds the binary group (code 0x22), then the text group (0xA2), with the same eight
    // reports; text reports output only the text 11, binary ones the fragment code 39 before it.
    for (bool text : {false, true}) {
        TCrCommands& g = group(main, text ? "Запрос отчета, текст" : "Запрос отчета");
        for (const auto& rep : reports) {
            auto& c = g.Add(std::make_unique<TCrNormalCommand>(text ? 0xA2 : 0x22, rep.Name));
            fill(c.InputParams, {{40, rep.Code}});
            // Reports by date take two dates, the others two day numbers; reports by department
            // add the department code 20 after them.
            if (rep.ByDates) fill(c.InputParams, {{41}, {42}});
            else fill(c.InputParams, {{43}, {44}});
            if (rep.ByDepartment) fill(c.InputParams, {{20}});
            if (text) fill(c.OutputParams, {{11}});
            else fill(c.OutputParams, {{39}, {11}});
        }
    }
    TCrCommands& day = group(main, "Запрос итогов смены");
    // Day totals reuse report codes 6 and 7 as the default of the hidden template 40.
    command(day, 0x23, "Полный итог по номеру смены", {{40, "6"}, {9}}, {{39}, {11}});
    command(day, 0x23, "Краткий итог по номеру смены", {{40, "7"}, {9}}, {{39}, {11}});
    TCrCommands& dayText = group(main, "Запрос итогов смены, текст");
    command(dayText, 0xA3, "Полный итог по номеру смены, текст", {{40, "6"}, {9}}, {{11}});
    command(dayText, 0xA3, "Краткий итог по номеру смены, текст", {{40, "7"}, {9}}, {{11}});
    command(main, 0x24, "Запрос итога активизации", {}, {{39}, {11}});
    command(main, 0xA4, "Запрос итога активизации, текст", {}, {{11}});

    TCrCommands& service = group(commands_, "Служебные команды");
    command(service, 0x26, "Инициализация архива", {}, {});
    command(service, 0x2A, "Чтение версии", {}, {{23}});
    {
        auto& c = command(service, 0x2B, "Вернуть код ошибки", {}, {});
        // Built inline with ID 0 rather than from a template: a one-byte binary value up to 255.
        c.InputParams.Add({0, "Код", "0", "0", 0, 255, 1, ptBinary, true});
    }
    {
        auto& c = command(service, 0x39, "Чтение серийного номера РИК", {}, {});
        c.OutputParams.Add({0, "Номер", "0", "0", 0, 4294967295LL, 4, ptBinary, true});
    }
    {
        auto& c = command(service, 0x3A, "Получить код ошибки РИК", {}, {});
        c.OutputParams.Add({0, "Код", "0", "0", 0, 255, 1, ptBinary, true});
    }
}

std::vector<TCrCommand*> TCrModel::AllCommands() {
    std::vector<TCrCommand*> result;
    // Depth-first in catalogue order; groups are not collected, but every entry's own list is
    // walked.
    std::function<void(TCrCommands&)> walk = [&](TCrCommands& list) {
        for (auto& c : list) {
            if (!c->IsGroup()) result.push_back(c.get());
            walk(c->Commands());
        }
    };
    walk(commands_);
    return result;
}

std::vector<TCrCommand*> TCrModel::FindCommands(const std::string& nameOrCode) {
    std::vector<TCrCommand*> result;
    // Names and captions are tried first; the text is read as a code only when nothing matched.
    for (TCrCommand* c : AllCommands())
        if (c->Name == nameOrCode || c->GetCaption() == nameOrCode) result.push_back(c);
    // An empty text matches nothing.
    if (!result.empty() || nameOrCode.empty()) return result;
    // A code: 0x.. in hex, otherwise decimal.
    const char* text = nameOrCode.c_str();
    // "0x07" parses as hex 7 and "7" as decimal 7; "0x" alone is too short for hex and then fails
    // the decimal parse at the "x".
    bool hex = nameOrCode.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    long code = std::strtol(hex ? text + 2 : text, &end, hex ? 16 : 10);
    // Trailing characters, negative values or values above 255 give an empty result.
    if (*end != '\0' || code < 0 || code > 255) return result;
    for (TCrCommand* c : AllCommands())
        if (c->HasCode() && c->CodeByte() == code) result.push_back(c);
    return result;
}

}  // namespace cronal::tst
