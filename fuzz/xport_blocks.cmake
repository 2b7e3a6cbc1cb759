vek_fuzz(xport_blocks LIBS vek_cs_wire vek_comp)
