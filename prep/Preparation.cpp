/*
 * Runs the destination preparation: loads and opens both connections, then takes each phase of the
 * phase table in order. For each phase it lists the catalogue's names and, for the index and
 * trigger phases, executes one ALTER ... INACTIVE per name. Catalogue reads and statements use
 * separate queries of the data module, and the statements run in their own transaction, committed
 * in batches.
 */
#include "Preparation.h"

#include "PhaseTable.h"
#include "db/DataModule.h"

#include <cstdint>

namespace vessora::prep {
namespace {

// Rows per commit of the statement transaction; the table phase, which executes nothing, counts
// its rows toward it too.
constexpr std::int32_t batchLimit = 1000;

void runPhase(db::DataModule& m, const Phase& phase, const LineOutput& output,
              const MessagePump& pump) {
    db::Query& catalogue = m.Query_Destino;
    db::Query& statement = m.Query_Destino2;
    db::Transaction& statements = m.Transaction_Destino2;

    // The whole result reaches the client, and its transaction commits, before any statement.
    catalogue.setText(std::string(phase.catalogueQuery));
    catalogue.open();
    statements.start();
    output(std::string(phase.heading));

    std::int32_t cont = 0;
    const auto rows = static_cast<std::int32_t>(catalogue.rowCount());
    for (std::int32_t n = 0; n < rows; ++n) {
        ++cont;
        const std::string tabela = catalogue.fieldText(phase.resultColumn);
        const std::string item = itemText(phase, tabela);
        if (!phase.statementKeywords.empty()) {
            statement.setText(item);
            statement.execute();
        }
        // Items are numbered from 0 while cont counts from 1, so a commit falls right after items
        // 999, 1999 and so on.
        output(std::to_string(n) + " - " + item);
        catalogue.next();
        if (cont >= batchLimit) {
            cont = 0;
            statements.commit();
            statements.start();
        }
    }
    statements.commit();
    output(std::string(phase.closing));
    pump();
}

} // namespace

void runPreparation(db::DataModule& m, const LineOutput& output, const MessagePump& pump) {
    m.Connection_Origem.loadProfile("Connection_Origem.conf");
    m.Connection_Destino.loadProfile("Connection_Destino.conf");
    m.Connection_Origem.open();
    m.Connection_Destino.open();
    for (const Phase& phase : phaseTable())
        runPhase(m, phase, output, pump);
}

} // namespace vessora::prep
