/*
 * Keeps each runnable subcommand paired with its run callback, in the order added. After CLI11
 * parses, Chosen picks the parsed one lying deepest below the root app, so a nested subcommand
 * wins over a parsed parent that also has a run.
 */
#include "cli/CommandSet.h"

namespace cronal::cli {

namespace {

// Counts the parents up to the root app: 1 for a subcommand of the root, 2 for one inside a group.
size_t Depth(const CLI::App* app) {
    size_t depth = 0;
    for (; app->get_parent(); app = app->get_parent()) ++depth;
    return depth;
}

}  // namespace

CLI::App* TCommandSet::Add(CLI::App& parent, const std::string& name, const std::string& description,
                           TCommandRun run) {
    CLI::App* sub = parent.add_subcommand(name, description);
    commands_.emplace_back(sub, std::move(run));
    return sub;
}

CLI::App* TCommandSet::AddGroup(CLI::App& parent, const std::string& name, const std::string& description) {
    CLI::App* sub = parent.add_subcommand(name, description);
    sub->require_subcommand(1);
    return sub;
}

void WriteLines(std::ostream& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) out << line << '\n';
}

const TCommandRun* TCommandSet::Chosen() const {
    const TCommandRun* chosen = nullptr;
    size_t chosenDepth = 0;
    for (const auto& [app, run] : commands_) {
        // At equal depth the one registered first stays chosen.
        if (!app->parsed() || (chosen && Depth(app) <= chosenDepth)) continue;
        chosen = &run;
        chosenDepth = Depth(app);
    }
    return chosen;
}

}  // namespace cronal::cli
