#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vessora::db {

/// What the server said of a failed call, for code that must tell one failure from another
/// (a lock conflict from a bad value) without reading the text.
struct ServerError {
    /// The ISC error codes of the status, outermost first (isc_lock_conflict, ...).
    std::vector<std::intptr_t> codes;
    /// The SQLCODE the client derives from them (0 when none).
    int sqlCode = 0;

    bool has(std::intptr_t code) const;
};

/// The one failure type of the system. Its message is the text the user must read, exactly as
/// the error display shows it (before the display's own "." rule); a failure of a server call
/// also carries the server's error codes.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
    Failure(const std::string& message, ServerError server)
        : std::runtime_error(message), server_(std::move(server)) {}

    /// The server's codes; empty for a failure the program itself found.
    const ServerError& server() const { return server_; }

private:
    ServerError server_;
};

/// The message of the innermost failure nested in `e` (std::nested_exception) when that one is
/// not empty, else `e`'s own message. Used by every front end to show a failure.
std::string innermostMessage(const std::exception& e);

/// The system's text for the error number `error` (errno), without its trailing blanks, control
/// characters and periods, to follow ". " in a failure's message.
std::string systemErrorText(int error);

/// The text of the error display: `message` with "." appended when it is not empty and its last
/// character's code is greater than that of ".".
std::string displayText(const std::string& message);

} // namespace vessora::db
