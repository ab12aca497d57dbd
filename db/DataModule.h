#pragma once

#include "Connection.h"
#include "Query.h"
#include "Transaction.h"

namespace vessora::db {

/// The six database components of the system, created in this order and destroyed in the
/// reverse one. Each front end owns one.
class DataModule {
public:
    DataModule();
    ~DataModule() = default;
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;

    /// Busy notifications of both queries.
    void setBusyHandlers(const Notification& start, const Notification& end);
    /// Where both connections report failures met while they are destroyed.
    void setErrorReporter(const ErrorReporter& reporter);

    Connection Connection_Origem{"Connection_Origem"};
    Connection Connection_Destino{"Connection_Destino"};
    Transaction Transaction_Destino{Connection_Destino};
    Query Query_Destino{Connection_Destino, Transaction_Destino};
    /// Bound to Transaction_Destino2, which is created after it (and destroyed before it).
    Query Query_Destino2{Connection_Destino, Transaction_Destino2};
    Transaction Transaction_Destino2{Connection_Destino};
};

} // namespace vessora::db
