package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** main answers as the CGI program answers the same request, through the result object. */
public class MainTest {
  static final String SCRIPT = "/cgi-bin/vekweb";

  static List<String> headerLines(Result r) {
    List<String> list = new ArrayList<>();
    for (String[] h : r.headers) list.add(h[0] + ": " + h[1]);
    return list;
  }

  static String log() throws Exception {
    Path p = Path.of(System.getProperty("vek.log"));
    return Files.exists(p) ? Files.readString(p, StandardCharsets.ISO_8859_1) : "";
  }

  public static void main(String[] args) throws Exception {
    VekWebInterface vw = new VekWebInterface();
    Check.equal(0, vw.initialize(System.getProperty("vek.cfg"), 0), "initialize");

    // Query, user agent and cookie, each answered by the gateway's own page.
    String[][] requests = {
      {"_a=nosuchfunction&_s=archive&_u=reader&_p=x", null, null},
      {"_a=nosuch", "Mozilla/5.0 (X11; Linux x86_64)", "JEXQS=_s=archive&_u=reader&_p=x"},
      // A function name with characters beyond ASCII, in UTF-8 and escaped.
      {"_a=Gr%C3%BC%C3%9Fe&_s=archive&_u=reader&_p=x", null, null},
      {"_a=%3Cb%3Ex&_s=archive&_u=reader&_p=x", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)", null},
      // No server named: the session set-up's own error page.
      {"_a=l", null, null},
    };
    for (String[] q : requests) {
      String what = "main(" + q[0] + ")";
      Cgi cgi = Cgi.get(q[0], SCRIPT, q[1], q[2]);
      Result r = new Result();
      vw.main(q[0], SCRIPT, q[1], q[2], r);
      Check.isTrue(!r.headers.isEmpty(), what + " has headers");
      Check.equal(cgi.headersWithoutLength(), headerLines(r), what + " headers");
      Check.isTrue(r.data != null && Arrays.equals(cgi.body, r.data), what + " body");
      for (String line : r.calls.lines())
        Check.isTrue(line.startsWith("setHttpHeader "), what + " calls only setHttpHeader");
    }
    // The unknown function's page names it.
    Result unknown = new Result();
    vw.main("_a=nosuchfunction&_s=archive&_u=reader&_p=x", SCRIPT, null, null, unknown);
    Check.isTrue(
        unknown.body().contains("The function &#39;nosuchfunction&#39; was not found"),
        "the unknown function's message: " + unknown.body());

    // A result class without the field data: the headers alone.
    Cgi cgi = Cgi.get("_a=nosuchfunction&_s=archive&_u=reader&_p=x", SCRIPT, null, null);
    NoDataResult nd = new NoDataResult();
    vw.main("_a=nosuchfunction&_s=archive&_u=reader&_p=x", SCRIPT, null, null, nd);
    List<String> expected = new ArrayList<>();
    for (String h : cgi.headersWithoutLength()) expected.add("setHttpHeader " + h);
    Check.equal(expected, nd.calls.lines(), "a result without data gets the headers only");

    // A setHttpHeader that throws: logged, described, cleared; the later headers and the
    // body still arrive.
    Cgi logon = Cgi.get("_a=l&_s=archive&_u=reader&_p=Vk-2026a", SCRIPT, null, null);
    Check.isTrue(logon.headersWithoutLength().size() >= 2, "the logon answer has headers");
    ThrowingResult t = new ThrowingResult();
    vw.main("_a=l&_s=archive&_u=reader&_p=Vk-2026a", SCRIPT, null, null, t);
    List<String> later = logon.headersWithoutLength();
    Check.equal(
        "threw " + later.get(0).substring(0, later.get(0).indexOf(':')),
        t.calls.lines().get(0),
        "the first header threw");
    later.remove(0);
    // The log id cookie differs from one logon to the next: compare names only.
    List<String> names = new ArrayList<>();
    for (String h : later) names.add(h.substring(0, h.indexOf(':')));
    List<String> got = new ArrayList<>();
    for (String[] h : t.headers) got.add(h[0]);
    Check.equal(names, got, "the headers after the one that threw");
    Check.isTrue(t.body().contains("Select a folder:"), "the body after a throwing header");
    Check.isTrue(
        log().contains("Java JNI Exception! [VekWebInterface_main 001]"),
        "the exception is in the log");

    // No query at all: the page that says so.
    Result none = new Result();
    vw.main(null, SCRIPT, null, null, none);
    Check.isTrue(none.body().contains("No arguments specified"), "null query: " + none.body());
    Check.isTrue(!none.headers.isEmpty(), "null query has headers");

    // A result object without any of the members: each lookup is logged with its label and
    // its step skipped.
    vw.main("_a=nosuchfunction&_s=archive&_u=reader&_p=x", SCRIPT, null, null, new Server());
    Check.isTrue(log().contains("Java JNI Exception! [VekWebInterface_main 000]"),
        "the missing setHttpHeader is logged");
    Check.isTrue(log().contains("Java JNI Exception! [VekWebInterface_main 002]"),
        "the missing data is logged");

    // A null result object: nothing to hand over, and nothing breaks.
    vw.main("_a=nosuchfunction&_s=archive&_u=reader&_p=x", SCRIPT, null, null, null);

    Check.equal(0, vw.terminate(), "terminate");
    Check.exit();
  }
}
