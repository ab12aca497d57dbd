/*
 * Holds the three fixed preparation phases and builds each row's item text from a phase and a
 * name. Each phase names a destination catalogue query and the column its names come back in.
 * Index and trigger phases turn each name into an ALTER ... INACTIVE statement, while the table
 * phase has no keywords and keeps the bare name.
 */
#include "PhaseTable.h"

#include "db/SqlText.h"

namespace vessora::prep {

const std::array<Phase, 3>& phaseTable() {
    // A function-local static, so it is built once on first call; its string_views point at
    // literals and stay valid for the program's life.
    static const std::array<Phase, 3> table{{
        {"Inativar INDEX",
         " SELECT TRIM(I.RDB$INDEX_NAME) AS VALOR FROM RDB$INDICES I LEFT JOIN "
         "RDB$RELATION_CONSTRAINTS RC ON I.RDB$INDEX_NAME = RC.RDB$INDEX_NAME WHERE "
         "I.RDB$INDEX_NAME not like '%$%' AND (RC.RDB$CONSTRAINT_TYPE IS NULL OR "
         "RC.RDB$CONSTRAINT_TYPE NOT IN ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY'))",
         "VALOR", "ALTER INDEX", "Comitar - Inativar INDEX"},
        {"Inativar TRIGGER",
         " SELECT TRIM(T.RDB$TRIGGER_NAME) AS VALOR FROM RDB$TRIGGERS T WHERE "
         "T.RDB$RELATION_NAME not like '%$%' AND T.RDB$RELATION_NAME not like 'VW%' and "
         "RDB$SYSTEM_FLAG = 0",
         "VALOR", "ALTER TRIGGER", "Comitar - Inativar TRIGGER"},
        {"Inativar TABELA",
         "SELECT TRIM(RDB$RELATION_NAME) AS TABELA FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 "
         "AND RDB$VIEW_BLR IS NULL and TRIM(RDB$RELATION_NAME) not like '%$%'",
         "TABELA", "", "Comitar - Inativar TABELA"},
    }};
    return table;
}

std::string itemText(const Phase& phase, std::string_view name) {
    if (phase.statementKeywords.empty())
        return std::string(name);
    std::string statement(phase.statementKeywords);
    statement += ' ';
    // The name goes through db::sqlName rather than as read, so the statement gets it in
    // identifier form.
    statement += db::sqlName(name);
    statement += " INACTIVE";
    return statement;
}

} // namespace vessora::prep
