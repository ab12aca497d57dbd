#pragma once

#include "Capture.h"
#include "db/FieldType.h"

#include <string>
#include <vector>

/// The statements that make and drop the capture's objects.
namespace vessora::capture {

std::string createSequence();

/// The change table of `t`: VESSORA$ID, then the key columns under their names, of their
/// types (not their domains: no NOT NULL, CHECK or default of the application's comes along).
/// No key: one row per change, the same key as often as it changed.
std::string createChangeTable(const CapturedTable& t, const std::vector<db::FieldType>& keyTypes);

/// The plain ascending index over VESSORA$ID, by which a round reads up to its high-water mark
/// and deletes what it applied.
std::string createChangeIndex(const CapturedTable& t);

/// The trigger that logs the keys of every row written into `t.table`: after the application's
/// own triggers (position 32767), so that it sees the final values, and changing none. An
/// insert logs the new key, a delete the old one, an update the new one and also the old one
/// when the key changed.
std::string createTrigger(const CapturedTable& t);

/// What the trigger is granted, so that any user who may write the table may still do so:
/// INSERT on its change table and USAGE of the sequence. Nothing is granted to any user.
std::vector<std::string> triggerGrants(const CapturedTable& t);

/// DROP of an object of the capture file's kind.
std::string dropObject(const std::string& kind, const std::string& name);

} // namespace vessora::capture
