package vektest;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * A reader of the sample archive's manifest (sample.json): objects as maps, arrays as lists,
 * texts as strings, numbers as doubles and true, false and null as themselves.
 */
public final class Json {
  private final String s;
  private int at;

  private Json(String s) {
    this.s = s;
  }

  public static Object parse(String text) {
    Json j = new Json(text);
    Object v = j.value();
    j.space();
    if (j.at != j.s.length()) throw new IllegalArgumentException("text after the value at " + j.at);
    return v;
  }

  @SuppressWarnings("unchecked")
  public static Map<String, Object> object(Object o) {
    return (Map<String, Object>) o;
  }

  @SuppressWarnings("unchecked")
  public static List<Object> array(Object o) {
    return (List<Object>) o;
  }

  private void space() {
    while (at < s.length() && " \t\r\n".indexOf(s.charAt(at)) >= 0) at++;
  }

  private boolean eat(char c) {
    space();
    if (at < s.length() && s.charAt(at) == c) {
      at++;
      return true;
    }
    return false;
  }

  private void expect(char c) {
    if (!eat(c)) throw new IllegalArgumentException("'" + c + "' expected at " + at);
  }

  private Object value() {
    space();
    if (at >= s.length()) throw new IllegalArgumentException("a value expected at the end");
    char c = s.charAt(at);
    if (c == '"') return text();
    if (eat('[')) {
      List<Object> items = new ArrayList<>();
      if (eat(']')) return items;
      do items.add(value());
      while (eat(','));
      expect(']');
      return items;
    }
    if (eat('{')) {
      Map<String, Object> members = new LinkedHashMap<>();
      if (eat('}')) return members;
      do {
        space();
        String key = text();
        expect(':');
        members.put(key, value());
      } while (eat(','));
      expect('}');
      return members;
    }
    for (String word : new String[] {"true", "false", "null"}) {
      if (s.startsWith(word, at)) {
        at += word.length();
        return word.equals("null") ? null : Boolean.valueOf(word);
      }
    }
    int start = at;
    while (at < s.length() && "+-.eE0123456789".indexOf(s.charAt(at)) >= 0) at++;
    if (start == at) throw new IllegalArgumentException("a value expected at " + at);
    return Double.valueOf(s.substring(start, at));
  }

  private String text() {
    expect('"');
    StringBuilder sb = new StringBuilder();
    while (at < s.length() && s.charAt(at) != '"') {
      char c = s.charAt(at++);
      if (c != '\\') {
        sb.append(c);
        continue;
      }
      char e = s.charAt(at++);
      switch (e) {
        case 'u' -> {
          sb.append((char) Integer.parseInt(s.substring(at, at + 4), 16));
          at += 4;
        }
        case 'n' -> sb.append('\n');
        case 't' -> sb.append('\t');
        case 'r' -> sb.append('\r');
        case 'b' -> sb.append('\b');
        case 'f' -> sb.append('\f');
        default -> sb.append(e);
      }
    }
    expect('"');
    return sb.toString();
  }
}
