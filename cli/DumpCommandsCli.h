// The cronal subcommands of dumps and reports:
//
//   dump read --kind data|full|fragment [--pages A-B] -o FILE [--resume]
//   dump check FILE
//   dump info FILE [--log]
//   report --kind tape|z|totals|docs [--range A-B] (FILE | --device) -o OUT
//   report check FILE
//
// A reading from the device shows its progress on the error stream; Ctrl-C (or
// SIGTERM) cancels it after the page in progress, and then no file is written; a second Ctrl-C ends
// the program at once. A reading that fails keeps its pages in FILE.partial; --resume goes on from
// them.
#pragma once

namespace cronal::cli {

// AddDumpCommands (cli/CommandSet.h) adds them.

}  // namespace cronal::cli
