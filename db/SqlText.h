#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The text of names inside the statements the programs send: every library quotes through
/// these, so that a name is written one way wherever it appears.
namespace vessora::db {

/// The name as a Firebird delimited identifier: in double quotes, inner quotes doubled. Every
/// name goes out delimited, so that case, blanks and reserved words survive as the catalogue
/// holds them.
std::string sqlName(std::string_view name);

/// A delimited identifier read from text: the name it stands for and where the text goes on.
struct DelimitedName {
    /// The name without its quotes, each doubled inner quote made one.
    std::string name;
    /// Just past the closing quote.
    std::size_t end = 0;
};

/// The delimited identifier that begins at `text[at]`, as sqlName() writes one: nothing when
/// no '"' stands there or no closing quote follows (a quote is closing unless another follows
/// it at once).
std::optional<DelimitedName> delimitedNameAt(std::string_view text, std::size_t at = 0);

/// The name that `text` is, whole, one delimited identifier; nothing when it is anything else
/// (no quotes, a text after the closing quote, a lone quote inside).
std::optional<std::string> delimitedName(std::string_view text);

/// The name `text` stands for in Firebird's syntax of names: a delimited identifier as
/// delimitedName() reads it, any other text folded to upper case as Firebird folds an
/// unquoted identifier (the letters a to z; others stay as they are).
std::string identifierName(std::string_view text);

/// The name as the programs' reports show it, which is how a person writes it most simply: as
/// it is when it reads back as itself without quotes (an upper-case letter, then upper-case
/// letters, digits, '_' and '$'), else as sqlName() delimits it, so that blanks, quotes and
/// lower case can be seen. identifierName() reads it back as the same name.
std::string shownName(std::string_view name);

/// The names delimited and separated by ", ", each followed by `suffix` (" DESC" for an
/// ORDER BY that runs backwards); empty for no names.
std::string columnList(const std::vector<std::string>& names, std::string_view suffix = {});

/// The names as the catalogue spells them, not delimited, separated by ", ": how the
/// programs' messages list tables and columns.
std::string nameList(const std::vector<std::string>& names);

} // namespace vessora::db
