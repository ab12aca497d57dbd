#include "Status.h"

#include "ClientLibrary.h"
#include "Failure.h"

namespace vessora::db {

Status::Status() : BaseStatusWrapper(ClientLibrary::instance().master().getStatus()) {}

Status::~Status() {
    status->dispose();
}

void Status::checkException(Status* s) {
    if (s->dirty && (s->getState() & Firebird::IStatus::STATE_ERRORS)) {
        std::string message = ClientLibrary::instance().errorMessage(*s->status);
        s->clearException();
        throw Failure(message);
    }
}

} // namespace vessora::db
