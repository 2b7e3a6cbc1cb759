package vektest;

/** A result object whose first {@code setHttpHeader} throws; later calls are recorded. */
public class ThrowingResult extends Result {
  private boolean thrown;

  @Override
  public void setHttpHeader(String name, String value) {
    if (!thrown) {
      thrown = true;
      calls.add("threw " + name);
      throw new IllegalStateException("the test's header refused");
    }
    super.setHttpHeader(name, value);
  }
}
