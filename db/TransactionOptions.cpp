#include "TransactionOptions.h"

#include "ClientLibrary.h"
#include "Status.h"

#include <firebird/Interface.h>

namespace vessora::db {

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
    const unsigned char* buffer = builder->getBuffer(&status);
    return {buffer, buffer + builder->getBufferLength(&status)};
}

} // namespace vessora::db
