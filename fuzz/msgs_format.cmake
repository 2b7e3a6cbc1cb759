vek_fuzz(msgs_format LIBS vek_msgs)
