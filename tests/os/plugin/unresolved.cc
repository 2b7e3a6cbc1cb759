// A library whose entry calls a function no library defines: it loads only when binding is
// deferred until the call.
extern "C" int vek_test_missing_function();
extern "C" int vek_test_calls_missing() { return vek_test_missing_function(); }
