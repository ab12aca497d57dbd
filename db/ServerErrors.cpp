/*
 * Sorts a server error into the kinds of ServerFailure by testing its codes against fixed groups,
 * one group after another, so the first group with any match decides.
 */
#include "ServerErrors.h"

#include <algorithm>
#include <firebird/Interface.h>
#include <initializer_list>

namespace vessora::db {
namespace {

bool hasAny(const ServerError& e, std::initializer_list<std::intptr_t> codes) {
    return std::any_of(codes.begin(), codes.end(), [&](std::intptr_t c) { return e.has(c); });
}

} // namespace

ServerFailure classify(const ServerError& e) {
    // An empty code list means the failure is the program's own, not the server's.
    if (e.codes.empty())
        return ServerFailure::None;
    // A lost connection is tested first, so a status that also carries, say, a lock conflict still
    // reads as ConnectionLost.
    if (hasAny(e, {isc_network_error, isc_net_read_err, isc_net_write_err, isc_shutdown,
                   isc_att_shutdown, isc_conn_lost}))
        return ServerFailure::ConnectionLost;
    if (hasAny(e, {isc_lock_conflict}))
        return ServerFailure::LockConflict;
    if (hasAny(e, {isc_no_dup, isc_unique_key_violation}))
        return ServerFailure::DuplicateKey;
    if (hasAny(e, {isc_arith_except, isc_convert_error, isc_malformed_string,
                   isc_transliteration_failed}))
        return ServerFailure::ValueDoesNotFit;
    if (hasAny(e, {isc_check_constraint}))
        return ServerFailure::CheckViolation;
    return ServerFailure::Other;
}

} // namespace vessora::db
