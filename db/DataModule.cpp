/*
 * Hands one busy pair to both Destino queries and one error reporter to both connections; the
 * transactions get neither.
 */
#include "DataModule.h"

namespace vessora::db {

DataModule::DataModule() = default;

void DataModule::setBusyHandlers(const Notification& start, const Notification& end) {
    Query_Destino.setBusyHandlers(start, end);
    Query_Destino2.setBusyHandlers(start, end);
}

void DataModule::setErrorReporter(const ErrorReporter& reporter) {
    Connection_Origem.setErrorReporter(reporter);
    Connection_Destino.setErrorReporter(reporter);
}

} // namespace vessora::db
