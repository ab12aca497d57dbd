-- vessora restore file for 127.0.0.1/3050:/srv/db/destino.fdb, written 2026-12-17 10:00:00 UTC
ALTER INDEX "IX_CLIENTES_NOME" ACTIVE;
ALTER TABLE "SALES" ADD CONSTRAINT "INTEG_80" check (not (STATUS = 'shipped' and exists (select 1
  from CUSTOMER C where C.ID = CUST and C.ON_HOLD = '*')) -- it's; held
);
ALTER TABLE "SALES" ADD CONSTRAINT "odd; name" CHECK (STATUS <> q'{a;b}' /* ; */ OR STATUS IS NULL);
ALTER TRIGGER "CLIENTES_BI" ACTIVE;
COMMIT;
