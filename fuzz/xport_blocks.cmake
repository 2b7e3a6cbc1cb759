vek_fuzz(xport_blocks LIBS vek_cs vek_comp)
