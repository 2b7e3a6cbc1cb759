// An exit library of the tests that has none of the exits' entries.
extern "C" int vek_test_exit_nothing() { return 0; }
