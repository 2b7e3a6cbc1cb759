package vektest;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/** The CGI program of the same site, run as a web server runs it: the oracle of main. */
public final class Cgi {
  public final List<String> headers = new ArrayList<>();
  public byte[] body = new byte[0];
  public int status;

  private Cgi() {}

  /** Runs "vekweb" beside the site's vekweb.ini with the request's CGI environment. */
  public static Cgi get(String query, String script, String agent, String cookie)
      throws Exception {
    ProcessBuilder pb = new ProcessBuilder(System.getProperty("vek.cfg") + "/vekweb");
    Map<String, String> env = pb.environment();
    env.put("REQUEST_METHOD", "GET");
    env.put("QUERY_STRING", query);
    if (script != null) env.put("SCRIPT_NAME", script);
    if (agent != null) env.put("HTTP_USER_AGENT", agent);
    if (cookie != null) env.put("HTTP_COOKIE", cookie);
    pb.redirectError(ProcessBuilder.Redirect.DISCARD);
    Process p = pb.start();
    byte[] out;
    try (InputStream in = p.getInputStream()) {
      out = in.readAllBytes();
    }
    Cgi c = new Cgi();
    c.status = p.waitFor();
    int i = 0;
    while (i < out.length) {
      int end = i;
      while (end < out.length && out[end] != '\n') end++;
      String line = new String(out, i, end - i, StandardCharsets.UTF_8);
      i = end + 1;
      if (line.isEmpty()) break;
      c.headers.add(line);
    }
    ByteArrayOutputStream rest = new ByteArrayOutputStream();
    if (i < out.length) rest.write(out, i, out.length - i);
    c.body = rest.toByteArray();
    return c;
  }

  /** The headers as main hands them over: "Content-length" is the CGI program's alone. */
  public List<String> headersWithoutLength() {
    List<String> list = new ArrayList<>();
    for (String h : headers) if (!h.startsWith("Content-length:")) list.add(h);
    return list;
  }
}
