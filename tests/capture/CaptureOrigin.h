#pragma once

#include "capture/Capture.h"
#include "db/Connection.h"
#include "support/TestServer.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vessora::test {

/// An origin made from its DDL, a working folder with its profile, and a connection of the
/// program's own to it: what a test of the capture starts from. Everything a test checks it
/// reads through `db` (fresh attachments of the test's own), never through `connection`.
struct CaptureOrigin {
    explicit CaptureOrigin(const std::string& ddl, ServerVersion on = ServerVersion::Firebird3);

    /// The capture file in the working folder.
    std::filesystem::path file() const { return dir.path() / capture::captureFileName; }
    /// Plans and installs the capture of `tables`, the waits' lines into `said`.
    capture::CaptureSet install(const std::vector<std::string>& tables);

    /// The keys the change table of `number` holds, in the order they were logged: each row's
    /// key columns joined by "|".
    std::vector<std::string> changes(unsigned number) const;

    /// Every object of the origin's catalogue whose name begins with VESSORA$, "RDB$RELATIONS
    /// VESSORA$CHANGES_1", and every privilege granted on one or to one, sorted: what a capture
    /// leaves behind.
    std::vector<std::string> captureObjects() const;

    WorkingDirectory dir;
    TestDatabase db;
    std::unique_ptr<db::Connection> connection;
    std::vector<std::string> said;
};

/// A profile file in `dir` for `db` as `user` (empty: SYSDBA), for an attachment of the test's
/// own as that user.
std::filesystem::path profileFor(const WorkingDirectory& dir, const TestDatabase& db,
                                 const std::string& user = {}, const std::string& password = {});

} // namespace vessora::test
