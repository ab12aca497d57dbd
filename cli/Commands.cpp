/*
 * Declares vessora's command table: each entry gives a command's name, its summary for the
 * program's usage, its options as name, value placeholder and help, and the function that runs it,
 * with migrate also carrying notes. parseInvocation finds commands and their options here, and
 * programUsage and commandUsage print them in this order.
 */
#include "Commands.h"

namespace vessora::cli {

// A function-local static, so the vector is built on the first call and lives until the program
// ends, which keeps valid the CommandSpec pointers an Invocation holds.
const std::vector<CommandSpec>& vessoraCommands() {
    // An option with an empty placeholder is a switch, and parseCommandOptions refuses a value for
    // it. A fourth field set to true hides write-path, read-ahead, range-rows and trace-rounds
    // from commandUsage, while the parser still accepts them. The --jobs help texts follow
    // defaultJobs: half the processors and at least 2 for copy, 2 and at most the processors for
    // restore, all of them for verify. plan, cutover and capture remove take no options, so any
    // argument after them is refused. capture remove is found by joining the first two words.
    static const std::vector<CommandSpec> commands{
        {"plan",
         "show what prepare would set inactive and what is active now; changes nothing",
         {},
         runPlan},
        {"prepare",
         "record what is active in the restore file, then prepare as vessora-prep does",
         {{"restore-file", "FILE", "the restore file (default vessora-restore.sql)"}},
         runPrepare},
        {"copy",
         "copy the rows of every table, in foreign-key order, resuming a copy that stopped",
         {{"jobs", "N",
           "tables copied at once, on attachments of their own (default: half the processors, at "
           "least 2)"},
          {"commit-every", "ROWS", "rows between the destination's commits (default 20000)"},
          {"tables", "NAME,...", "only these tables"},
          {"truncate", "", "delete the destination tables' rows first, and start over"},
          {"with-triggers", "", "copy even while triggers of the tables are active"},
          {"defer-checks", "",
           "drop the tables' CHECK constraints for the load; restore adds them back"},
          {"defer-constraints", "",
           "drop the tables' keys, foreign keys and CHECK constraints for the load; restore "
           "adds them back"},
          {"restore-file", "FILE",
           "where --defer-checks and --defer-constraints record them (default "
           "vessora-restore.sql)"},
          {"write-path", "batch|block|row",
           "how rows are written (the tests and benchmarks compare them)", true},
          {"read-ahead", "on|off", "whether each job reads ahead while it writes (to measure it)",
           true},
          {"range-rows", "N|off",
           "the fewest rows of a table split into key ranges (to measure and test them)", true}},
         runCopy},
        {"restore",
         "re-activate what the restore file records: keys, indexes in parallel, then triggers",
         {{"restore-file", "FILE", "the restore file (default vessora-restore.sql)"},
          {"all", "",
           "also every inactive index and trigger the preparation selects, with or without a "
           "file"},
          {"jobs", "N",
           "tables whose keys or indexes are built at once, on an attachment each (default: 2, "
           "1 on one processor)"}},
         runRestore},
        {"verify",
         "compare the rows of every copied table on both sides, and list the objects not back "
         "yet; 3 when they differ or some are pending",
         {{"rows", "", "also a digest of every row's copied columns, blobs included"},
          {"tables", "NAME,...", "only these tables"},
          {"restore-file", "FILE", "the restore file (default vessora-restore.sql)"},
          {"jobs", "N",
           "tables compared at once, on attachments of their own (default: processors)"}},
         runVerify},
        {"migrate",
         "plan, prepare, copy, restore and verify in turn, resuming where a failure stopped",
         {{"jobs", "N", "attachments for copy, restore and verify (default: each step's own)"},
          {"rows", "", "verify with a digest of every row, not only the numbers of rows"},
          {"keep-constraints", "",
           "copy with the keys, foreign keys and CHECK constraints in place (slower; a row one "
           "refuses stops the copy)"},
          {"start-over", "",
           "set the files of the migration before aside (renamed, never deleted) and begin "
           "again"},
          {"truncate", "", "the copy deletes the destination tables' rows first"},
          {"online", "",
           "while the application writes to the origin: capture its changes, catch up, then "
           "cut over when vessora cutover asks"},
          {"ready-lag", "CHANGES",
           "with --online, the pending changes under which the destination is ready for the "
           "cut-over (default 1000)"},
          {"cutover-command", "CMD",
           "with --online, run CMD (/bin/sh -c) once ready, e.g. to stop the application; "
           "exit 0 starts the cut-over"},
          {"copy-keyless-at-cutover", "",
           "with --online, copy the tables without a usable key whole during the cut-over"},
          {"trace-rounds", "",
           "with --online, a line as each round has committed the destination (for the tests)",
           true}},
         runMigrate,
         "A rehearsal: copy the empty destination made from the new metadata (cp template.fdb\n"
         "dest.fdb), run vessora migrate, look at the result. To rehearse again, copy the\n"
         "template again and run vessora migrate --start-over: the state files of the run\n"
         "before no longer match the destination (its tables' rows), and vessora migrate alone\n"
         "refuses them, saying so. --start-over refuses a destination whose tables hold rows,\n"
         "unless --truncate is given too.\n"
         "\n"
         "Online: vessora migrate --online leaves the application writing to the origin. It\n"
         "says when the destination is ready; stop the application, then run vessora cutover\n"
         "from another terminal. The downtime is the cut-over, and the last line prints it.\n"},
        {"cutover",
         "ask the waiting vessora migrate --online for the cut-over (stop the application "
         "first)",
         {},
         runCutover},
        {"capture remove",
         "drop what the capture file names from the origin (an online migration's triggers, "
         "change tables and sequence), then remove the file",
         {},
         runCaptureRemove},
    };
    // commandUsage prints the notes after the options, so migrate's notes end its help; the other
    // entries keep the empty default and print none.
    return commands;
}

} // namespace vessora::cli
