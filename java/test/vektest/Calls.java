package vektest;

import java.util.ArrayList;
import java.util.List;

/** A record of the calls the natives made on one test object, one line per call. */
public class Calls {
  private final List<String> lines = new ArrayList<>();

  public synchronized void add(String line) {
    lines.add(line);
  }

  public synchronized List<String> lines() {
    return new ArrayList<>(lines);
  }

  public synchronized void clear() {
    lines.clear();
  }

  static String join(String[] values) {
    if (values == null) return "null";
    StringBuilder b = new StringBuilder("[");
    for (int i = 0; i < values.length; i++) {
      if (i > 0) b.append(", ");
      b.append(values[i]);
    }
    return b.append(']').toString();
  }
}
