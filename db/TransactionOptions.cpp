#include "TransactionOptions.h"

#include "ClientLibrary.h"
#include "Status.h"

#include <firebird/Interface.h>

namespace vessora::db {
namespace {

/// isc_tpb_at_snapshot_number, from Firebird 4 on: a snapshot transaction that starts in the
/// view of another active one, by its snapshot number. Debian 12's Firebird 3 headers do not
/// name it, and its builder takes it for a tag without a value; the client passes a parameter
/// block on as it is, so the item is appended by hand, as Firebird 4 reads it: the tag, the
/// length and the number's 8 bytes, least significant first.
constexpr unsigned char tpbAtSnapshotNumber = 23;

void appendAtSnapshotNumber(std::vector<unsigned char>& tpb, std::int64_t number) {
    tpb.push_back(tpbAtSnapshotNumber);
    tpb.push_back(8);
    for (int shift = 0; shift < 64; shift += 8)
        tpb.push_back(static_cast<unsigned char>(static_cast<std::uint64_t>(number) >> shift));
}

} // namespace

std::vector<unsigned char> transactionParameterBlock(const TransactionOptions& options) {
    Firebird::IUtil& util = ClientLibrary::instance().util();
    Status status;
    Firebird::IXpbBuilder* builder =
        util.getXpbBuilder(&status, Firebird::IXpbBuilder::TPB, nullptr, 0);
    struct Dispose {
        Firebird::IXpbBuilder* b;
        ~Dispose() { b->dispose(); }
    } disposeBuilder{builder};
    builder->insertTag(&status, options.access == Access::ReadOnly ? isc_tpb_read : isc_tpb_write);
    if (options.isolation == Isolation::Snapshot) {
        builder->insertTag(&status, isc_tpb_concurrency);
    } else {
        builder->insertTag(&status, isc_tpb_read_committed);
        builder->insertTag(&status, isc_tpb_rec_version);
    }
    builder->insertTag(&status, isc_tpb_nowait);
    if (options.autoUndo == AutoUndo::Off)
        builder->insertTag(&status, isc_tpb_no_auto_undo);
    for (const std::string& table : options.protectedWrite) {
        builder->insertString(&status, isc_tpb_lock_write, table.c_str());
        builder->insertTag(&status, isc_tpb_protected);
    }
    for (const std::string& table : options.sharedWrite) {
        builder->insertString(&status, isc_tpb_lock_write, table.c_str());
        builder->insertTag(&status, isc_tpb_shared);
    }
    const unsigned char* buffer = builder->getBuffer(&status);
    std::vector<unsigned char> tpb(buffer, buffer + builder->getBufferLength(&status));
    if (options.isolation == Isolation::Snapshot && options.atSnapshotNumber)
        appendAtSnapshotNumber(tpb, *options.atSnapshotNumber);
    return tpb;
}

} // namespace vessora::db
