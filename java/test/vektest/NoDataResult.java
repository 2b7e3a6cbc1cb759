package vektest;

/** A result object without the field {@code data}: the natives deliver headers only. */
public class NoDataResult {
  public final Calls calls = new Calls();

  public void setRc(int rc) {
    calls.add("setRc " + rc);
  }

  public void setMsg(String msg) {
    calls.add("setMsg " + msg);
  }

  public void setHttpHeader(String name, String value) {
    calls.add("setHttpHeader " + name + ": " + value);
  }
}
