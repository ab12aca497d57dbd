-- vessora restore file
ALTER INDEX "IX_A" ACTIVE;
ALTER INDEX "IX_