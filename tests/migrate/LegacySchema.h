#pragma once

#include "support/TestServer.h"

#include <string>
#include <vector>

namespace vessora::test {

/// The metadata of an application of the old school, as DBAs meet it: domains with CHECKs and
/// defaults, a foreign-key cycle (sectors whose head is an employee, employees in sectors) and a
/// self-reference, computed columns, array columns of several element types and shapes, table
/// CHECKs (one of them reading another table), WIN1252 and NONE text, text blobs, a view and
/// procedures over the columns, triggers that take generators, post events and raise an
/// exception. Statements separated by lines holding only "^".
std::string legacyDdl();

/// Its rows, written as the application writes them (the triggers give keys and keep the
/// salary history). The last statement puts customer 101 on hold after its one sale was
/// shipped: that sale now breaks a CHECK of VENDA that it satisfied when it was written.
std::string legacyRows();

} // namespace vessora::test
