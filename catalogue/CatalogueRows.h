#pragma once

#include "db/Query.h"
#include "db/Transaction.h"

#include <string>

/// The one way the catalogue's readers walk the rows of a query.
namespace vessora::catalogue {

/// Runs `sql` on `query` and hands each row to `row`, which reads it through the query, then
/// closes the query.
template <class RowFn> void forEachRow(db::Query& query, const std::string& sql, RowFn row) {
    query.setText(sql);
    query.open();
    for (std::size_t n = 0; n < query.rowCount(); ++n, query.next())
        row(query);
    query.close();
}

/// forEachRow() in a read-only transaction of its own on `connection`.
template <class RowFn>
void forEachRow(db::Connection& connection, const std::string& sql, RowFn row) {
    db::Transaction transaction(connection, db::Access::ReadOnly);
    db::Query query(connection, transaction);
    forEachRow(query, sql, row);
}

} // namespace vessora::catalogue
