// The floor for any client: attaches to one database and executes a prepared list of
// statements, each on its own as plain text, committing after every 1000 statements of a phase
// and at the end of each phase. It reads no catalogue and writes no lines.
//
//   vessora-bench-reference DATABASE USER PASSWORD STATEMENTS_FILE
//
// DATABASE is a full connection string (host/port:path). STATEMENTS_FILE holds one statement a
// line; a line "-- phase" begins a new phase (the first phase begins at the top of the file).

#include <cstdio>
#include <firebird/Interface.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Firebird::IAttachment;
using Firebird::IMaster;
using Firebird::IStatus;
using Firebird::ITransaction;
using Firebird::IXpbBuilder;
using Firebird::ThrowStatusWrapper;

constexpr int batchLimit = 1000;
constexpr unsigned dialect = 3;

/// The statements of one phase, in order.
using Phase = std::vector<std::string>;

/// Reads the phases of `path`; an empty phase stays in the list.
std::vector<Phase> readPhases(const char* path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(std::string("cannot open ") + path);
    std::vector<Phase> phases(1);
    bool first = true;
    std::string line;
    while (std::getline(in, line)) {
        if (line == "-- phase") {
            if (!first)
                phases.emplace_back();
            first = false;
            continue;
        }
        first = false;
        if (!line.empty())
            phases.back().push_back(line);
    }
    return phases;
}

/// The transaction parameters of the tool's statement transaction: read-write, READ COMMITTED
/// with record versions, NO WAIT.
std::vector<unsigned char> statementTpb(IMaster* master, ThrowStatusWrapper& status) {
    IXpbBuilder* tpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::TPB,
                                                                 nullptr, 0);
    tpb->insertTag(&status, isc_tpb_write);
    tpb->insertTag(&status, isc_tpb_read_committed);
    tpb->insertTag(&status, isc_tpb_rec_version);
    tpb->insertTag(&status, isc_tpb_nowait);
    const unsigned char* buffer = tpb->getBuffer(&status);
    std::vector<unsigned char> out(buffer, buffer + tpb->getBufferLength(&status));
    tpb->dispose();
    return out;
}

/// Attaches with user, password, UTF8 as the connection character set and dialect 3.
IAttachment* attach(IMaster* master, ThrowStatusWrapper& status, const char* database,
                    const char* user, const char* password) {
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB,
                                                                 nullptr, 0);
    dpb->insertString(&status, isc_dpb_user_name, user);
    dpb->insertString(&status, isc_dpb_password, password);
    dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
    dpb->insertInt(&status, isc_dpb_sql_dialect, static_cast<int>(dialect));
    IAttachment* attachment = master->getDispatcher()->attachDatabase(
        &status, database, dpb->getBufferLength(&status), dpb->getBuffer(&status));
    dpb->dispose();
    return attachment;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DATABASE USER PASSWORD STATEMENTS_FILE\n", argv[0]);
        return 2;
    }
    IMaster* master = Firebird::fb_get_master_interface();
    ThrowStatusWrapper status(master->getStatus());
    try {
        const std::vector<Phase> phases = readPhases(argv[4]);
        const std::vector<unsigned char> tpb = statementTpb(master, status);
        IAttachment* attachment = attach(master, status, argv[1], argv[2], argv[3]);
        for (const Phase& phase : phases) {
            ITransaction* transaction = attachment->startTransaction(
                &status, static_cast<unsigned>(tpb.size()), tpb.data());
            int count = 0;
            for (const std::string& sql : phase) {
                attachment->execute(&status, transaction, 0, sql.c_str(), dialect, nullptr,
                                    nullptr, nullptr, nullptr);
                if (++count >= batchLimit) {
                    count = 0;
                    transaction->commit(&status);
                    transaction = attachment->startTransaction(
                        &status, static_cast<unsigned>(tpb.size()), tpb.data());
                }
            }
            transaction->commit(&status);
        }
        attachment->detach(&status);
    } catch (const Firebird::FbException& e) {
        char text[1024];
        master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        std::fprintf(stderr, "reference client: %s\n", text);
        status.dispose();
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reference client: %s\n", e.what());
        status.dispose();
        return 1;
    }
    status.dispose();
    return 0;
}
