-- vessora restore file for 127.0.0.1/3050:/srv/db/destino.fdb, written 2026-12-16 10:00:00 UTC
ALTER INDEX "IX_CLIENTES_NOME" ACTIVE;
ALTER INDEX "ix ""quoted"" ção" ACTIVE;
ALTER TRIGGER "CLIENTES_BI" ACTIVE;
ALTER TRIGGER "tr; -- x" ACTIVE;
COMMIT;
