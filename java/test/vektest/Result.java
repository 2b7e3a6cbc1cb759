package vektest;

import java.util.ArrayList;
import java.util.List;

/** A result object with every member the natives use; each call is recorded. */
public class Result {
  public final Calls calls = new Calls();
  public byte[] data;
  public int rc = Integer.MIN_VALUE;
  public String msg;
  public final List<String[]> headers = new ArrayList<>();

  public void setRc(int rc) {
    this.rc = rc;
    calls.add("setRc " + rc);
  }

  public void setMsg(String msg) {
    this.msg = msg;
    calls.add("setMsg " + msg);
  }

  public void setHttpHeader(String name, String value) {
    headers.add(new String[] {name, value});
    calls.add("setHttpHeader " + name + ": " + value);
  }

  public void setData(byte[] data) {
    calls.add("setData " + (data == null ? "null" : data.length));
  }

  /** The body the natives stored, as UTF-8 text; "" when none. */
  public String body() {
    return data == null ? "" : new String(data, java.nio.charset.StandardCharsets.UTF_8);
  }
}
