vek_fuzz(comp_expand LIBS vek_comp)
