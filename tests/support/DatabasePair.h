#pragma once

#include "support/PrepProcess.h"
#include "support/TestServer.h"

#include <string>
#include <vector>

namespace vessora::test {

/// An origin and a destination on the private server, each made from its DDL, and a working
/// folder holding the profiles of both: what a test of vessora's commands starts from.
struct DatabasePair {
    WorkingDirectory dir;
    TestDatabase origin;
    TestDatabase destination;

    /// `originCharset` is the origin database's default character set. Both sides on the
    /// main server; the destination on the Firebird 4 one when the environment's
    /// VESSORA_TEST_DESTINATION is "Firebird4" (a binary's tests run again into Firebird 4).
    DatabasePair(const std::string& originDdl, const std::string& destinationDdl,
                 const std::string& originCharset = "UTF8");
    /// Both sides with the same metadata.
    explicit DatabasePair(const std::string& ddl);
    /// Both sides with the same metadata, each on the server named.
    DatabasePair(const std::string& ddl, ServerVersion originOn, ServerVersion destinationOn);

    /// Runs `vessora -C DIR args...`, given four minutes unless `launch` says otherwise.
    PrepResult run(std::vector<std::string> args, PrepLaunch launch = {}) const;
    /// Runs `vessora -C DIR name args...` as run() does.
    PrepResult command(const std::string& name, std::vector<std::string> args = {}) const;
    /// The same query on both sides gives the same rows (a failure names the first that
    /// differs).
    void expectEqual(const std::string& sql) const;
};

/// The server of a destination that a test does not place itself: see DatabasePair.
ServerVersion defaultDestinationServer();

/// Runs `vessora -C DIR args...` in `dir`, given four minutes unless `launch` says otherwise.
PrepResult runIn(const WorkingDirectory& dir, std::vector<std::string> args,
                 PrepLaunch launch = {});

/// runIn() of `vessora copy args...`.
PrepResult copyRun(const WorkingDirectory& dir, std::vector<std::string> args,
                   PrepLaunch launch = {});

} // namespace vessora::test
