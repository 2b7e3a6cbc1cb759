// A library for the loader tests, with one entry point of its own.
extern "C" int vek_test_entry() { return 42; }
