#pragma once

#include <stdexcept>
#include <string>

namespace vessora::db {

/// The one failure type of the system. Its message is the text the user must read, exactly as
/// the error display shows it (before the display's own "." rule); nothing else is attached.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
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
