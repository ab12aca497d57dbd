-- edited by hand

  -- the customers' indexes
  alter   index "IX_A"   active ;
	ALTER TRIGGER "TR" ACTIVE;
ALTER INDEX "IX_A" ACTIVE;
commit ;