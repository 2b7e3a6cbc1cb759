vek_fuzz(parms LIBS vek_cs)
