package vektest;

import com.zel.vumo.xq.XQCriteria;
import java.util.LinkedHashMap;
import java.util.Map;

/** A folder object with every member the natives look up; each call is recorded. */
public class Folder {
  public final Calls calls = new Calls();
  public String name;
  public final Map<String, XQCriteria> criteria = new LinkedHashMap<>();
  public boolean sortEnabled;
  public boolean xqCallback = true;
  public boolean orSearchCriteria;
  /** What HitCallback and DataCallback answer: false stops the search or the retrieval. */
  public boolean goOn = true;

  public Folder(String name) {
    this.name = name;
  }

  public String getName() {
    calls.add("getName");
    return name;
  }

  public void setDisplayOrder(String[] names) {
    calls.add("setDisplayOrder " + Calls.join(names));
  }

  public void setFolderSortOrder(String[] names, String[] orders, String[] directions) {
    calls.add(
        "setFolderSortOrder "
            + Calls.join(names)
            + " "
            + Calls.join(orders)
            + " "
            + Calls.join(directions));
  }

  public void addApplGroup(String name) {
    calls.add("addApplGroup " + name);
  }

  public void addCriteria(XQCriteria c) {
    criteria.put(c.getName(), c);
    calls.add("addCriteria " + c.getName());
  }

  public XQCriteria getCriteria(String name) {
    calls.add("getCriteria " + name);
    return criteria.get(name);
  }

  public boolean isSortEnabled() {
    return sortEnabled;
  }

  public boolean hasXQCallback() {
    return xqCallback;
  }

  public boolean getOrSearchCriteria() {
    return orSearchCriteria;
  }

  public boolean HitCallback(String docId, char type, int hitId, String[] values) {
    calls.add("HitCallback " + docId + " " + type + " " + hitId + " " + Calls.join(values));
    return goOn;
  }

  public void HitHandleCallback(int a, int b, int c) {
    calls.add("HitHandleCallback " + a + " " + b + " " + c);
  }

  public boolean DataCallback(byte[] data) {
    calls.add("DataCallback " + (data == null ? "null" : data.length));
    return goOn;
  }

  public void setDocidInfo(char type, int n, String[] values) {
    calls.add("setDocidInfo " + type + " " + n + " " + Calls.join(values));
  }
}
