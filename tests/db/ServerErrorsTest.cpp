// The kinds of server failures the copy and the verification decide on, from statuses as the
// server sends them (the codes are Firebird's published error numbers).

#include "db/ServerErrors.h"

#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vessora::db;

namespace {

// Status codes as the server puts them in a status vector; each case below builds its vector from
// these, so no server is needed.
constexpr std::intptr_t arithExcept = 335544321;
constexpr std::intptr_t convertError = 335544334;
constexpr std::intptr_t lockConflict = 335544345;
constexpr std::intptr_t concurrentTransaction = 335544878;
constexpr std::intptr_t noDup = 335544349;
constexpr std::intptr_t shutdown = 335544528;
constexpr std::intptr_t checkConstraint = 335544558;
constexpr std::intptr_t transliterationFailed = 335544565;
constexpr std::intptr_t connLost = 335544648;
constexpr std::intptr_t uniqueKeyViolation = 335544665;
constexpr std::intptr_t networkError = 335544721;
constexpr std::intptr_t netReadErr = 335544726;
constexpr std::intptr_t netWriteErr = 335544727;
constexpr std::intptr_t malformedString = 335544849;
constexpr std::intptr_t attShutdown = 335544856;
/// "validation error for column": a null in a NOT NULL column.
constexpr std::intptr_t notValid = 335544347;
constexpr std::intptr_t stringTruncation = 335544914;

// One status vector and the kind that classify must give for it; `what` labels a failed
// expectation and becomes the generated test name.
struct Case {
    const char* what;
    std::vector<std::intptr_t> codes;
    ServerFailure kind;
};

class Classification : public testing::TestWithParam<Case> {};

TEST_P(Classification, NamesTheKindTheCallerDecidesOn) {
    const Case& c = GetParam();
    // The kind is checked both on a bare ServerError and on one carried by a Failure, so it must
    // come from the codes alone, whatever the Failure's text says.
    EXPECT_EQ(classify(ServerError{c.codes, -1}), c.kind) << c.what;
    EXPECT_EQ(classify(Failure("text that is never read", ServerError{c.codes, -1})), c.kind)
        << c.what;
}

// The kind does not simply follow the first code: a lock conflict listed after a duplicate still
// decides, and an empty vector means no server failure (None).
INSTANTIATE_TEST_SUITE_P(
    Statuses, Classification,
    testing::Values(
        Case{"the program's own failure", {}, ServerFailure::None},
        Case{"network error", {networkError, netReadErr}, ServerFailure::ConnectionLost},
        Case{"write to a lost server", {netWriteErr}, ServerFailure::ConnectionLost},
        Case{"connection lost", {connLost}, ServerFailure::ConnectionLost},
        Case{"database shut down", {shutdown}, ServerFailure::ConnectionLost},
        Case{"attachment shut down", {attShutdown}, ServerFailure::ConnectionLost},
        Case{"lock conflict", {lockConflict, concurrentTransaction}, ServerFailure::LockConflict},
        Case{"unique violation", {uniqueKeyViolation, noDup}, ServerFailure::DuplicateKey},
        Case{"duplicate in an index", {noDup}, ServerFailure::DuplicateKey},
        Case{
            "arithmetic overflow", {arithExcept, stringTruncation}, ServerFailure::ValueDoesNotFit},
        Case{"conversion error", {convertError}, ServerFailure::ValueDoesNotFit},
        Case{"malformed string", {malformedString}, ServerFailure::ValueDoesNotFit},
        Case{"transliteration",
             {arithExcept, transliterationFailed},
             ServerFailure::ValueDoesNotFit},
        Case{"check constraint", {checkConstraint}, ServerFailure::CheckViolation},
        Case{"not null", {notValid}, ServerFailure::Other},
        // A lost connection decides over what the server said before it went.
        Case{"lost while in conflict", {lockConflict, networkError}, ServerFailure::ConnectionLost},
        Case{"a conflict on a duplicate", {noDup, lockConflict}, ServerFailure::LockConflict}),
    [](const testing::TestParamInfo<Case>& info) {
        // Builds a name that gtest accepts by dropping spaces and apostrophes and capitalizing the
        // letter after each, e.g. "the program's own failure" becomes "TheProgramSOwnFailure"; the
        // names must stay distinct, so two descriptions differing only in those characters would
        // clash.
        std::string name;
        bool upper = true;
        for (const char* c = info.param.what; *c; ++c) {
            if (*c == ' ' || *c == '\'') {
                upper = true;
                continue;
            }
            // The cast to unsigned char keeps std::toupper defined for bytes above 127; every
            // letter not at a word start is kept as written.
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        }
        return name;
    });

} // namespace
