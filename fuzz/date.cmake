vek_fuzz(date LIBS vek_date)
