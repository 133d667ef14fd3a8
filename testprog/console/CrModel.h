// The command console's model: the parameter templates and the catalogue of every EKLZ command the
// console knows, in groups, with its code, its inputs (with defaults and ranges, some hidden) and
// the outputs its answer is decoded into. Built once when the model is created.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testprog/console/CrCommand.h"

namespace cronal::tst {

class TCrModel {
public:
    TCrModel();
    TCrModel(const TCrModel&) = delete;
    TCrModel& operator=(const TCrModel&) = delete;

    // The root of the catalogue: "Основные команды" and "Служебные команды".
    TCrCommands& Commands() { return commands_; }
    const TCrCommands& Commands() const { return commands_; }
    // The template of that ID; Exception "Parameter not found" when there is none.
    const TCrParameterRec& Template(int32_t id) const;
    const std::map<int32_t, TCrParameterRec>& Templates() const { return templates_; }

    // Every entry that is not a group, in catalogue order (depth first).
    std::vector<TCrCommand*> AllCommands();
    // The entries whose name is exactly `name`, or, for a hex or decimal code ("0x07", "7"), the
    // entries with that code.
    std::vector<TCrCommand*> FindCommands(const std::string& nameOrCode);

private:
    void AddTemplates();
    void AddCatalogue();

    std::map<int32_t, TCrParameterRec> templates_;
    TCrCommands commands_;
};

}  // namespace cronal::tst
