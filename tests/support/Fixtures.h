#pragma once

#include "support/TestServer.h"

#include <functional>
#include <string>
#include <vector>

namespace vessora::test {

/// `profile` with the value of the first line named `name` replaced by `value` (the line is
/// added at the end when there is none).
std::string withValue(std::string profile, const std::string& name, const std::string& value);

/// `profile` without its lines named `name`.
std::string without(std::string profile, const std::string& name);

/// The names of the destination's inactive indexes, sorted.
std::vector<std::string> inactiveIndexes(const TestDatabase& db);
/// The names of the destination's inactive triggers, sorted.
std::vector<std::string> inactiveTriggers(const TestDatabase& db);

/// A port on 127.0.0.1 on which nothing listens.
int closedPort();

/// DDL for `count` plain indexes IX_0000 ... over tables BIG0, BIG1, ... of 100 indexes each.
std::string manyIndexes(int count);

/// The message of the db::Failure that `f` throws, or "(no failure)".
std::string failureOf(const std::function<void()>& f);

} // namespace vessora::test
