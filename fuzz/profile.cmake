vek_fuzz(profile LIBS vek_profile)
