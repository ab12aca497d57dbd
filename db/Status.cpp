#include "Status.h"

#include "ClientLibrary.h"
#include "Failure.h"

namespace vessora::db {
namespace {

/// The isc_arg_gds codes of a status vector, in order.
std::vector<std::intptr_t> errorCodes(const ISC_STATUS* v) {
    std::vector<std::intptr_t> codes;
    for (std::size_t i = 0; v && v[i] != isc_arg_end;) {
        if (v[i] == isc_arg_gds)
            codes.push_back(v[i + 1]);
        // A counted string carries its length and its address; every other argument one value.
        i += v[i] == isc_arg_cstring ? 3 : 2;
    }
    return codes;
}

/// The Failure of an error status: the user's message and the server's codes.
Failure failureOf(Firebird::IStatus& errors) {
    const ClientLibrary& client = ClientLibrary::instance();
    return Failure(client.errorMessage(errors),
                   ServerError{errorCodes(errors.getErrors()), client.sqlCode(errors)});
}

} // namespace

Status::Status() : BaseStatusWrapper(ClientLibrary::instance().master().getStatus()) {}

Status::~Status() {
    status->dispose();
}

void Status::checkException(Status* s) {
    if (s->dirty && (s->getState() & Firebird::IStatus::STATE_ERRORS)) {
        Failure failure = failureOf(*s->status);
        s->clearException();
        throw failure;
    }
}

void throwFailureOf(Firebird::IStatus* errors) {
    Failure failure = failureOf(*errors);
    errors->dispose();
    throw failure;
}

} // namespace vessora::db
