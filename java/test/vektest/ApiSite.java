package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/** The site the test runner laid: configuration variants, the sample archive and a logon. */
final class ApiSite {
  static final int LOCAL = 'L';

  private ApiSite() {}

  /**
   * A configuration directory beside the runner's, whose vekweb.ini differs in its code page
   * and, when {@code maxHits} is not null, its maximum of hits.
   */
  static String config(String codepage, String maxHits) throws IOException {
    Path base = Paths.get(System.getProperty("vek.cfg"));
    String ini = Files.readString(base.resolve("vekweb.ini"), StandardCharsets.UTF_8);
    ini = ini.replace("Codepage=819", "Codepage=" + codepage);
    if (maxHits != null) ini += "\n[default browser]\nMaxHits=" + maxHits + "\n";
    Path dir = Paths.get(System.getProperty("vek.top"), "cfg-" + codepage + "-" + maxHits);
    Files.createDirectories(dir);
    Files.writeString(dir.resolve("vekweb.ini"), ini, StandardCharsets.UTF_8);
    return dir.toString();
  }

  static String archive() {
    return System.getProperty("vek.archive");
  }

  /** A new api session logged on to the local sample archive. */
  static int logon(VekWebInterface vw) {
    int h = vw.apiInitialize();
    vw.apiSetAppName(h, "/cgi-bin/vekweb");
    Result r = new Result();
    int rc =
        vw.apiLogon(
            h,
            "archive",
            System.getProperty("vek.user"),
            System.getProperty("vek.password"),
            LOCAL,
            0,
            archive(),
            r);
    Check.equal(0, rc, "apiLogon " + r.calls.lines());
    return h;
  }

  /** A new api session logged on to the serving program over TCP/IP. */
  static int logonServed(VekWebInterface vw) {
    int h = vw.apiInitialize();
    vw.apiSetAppName(h, "/cgi-bin/vekweb");
    Result r = new Result();
    int rc =
        vw.apiLogon(
            h,
            "127.0.0.1",
            System.getProperty("vek.user"),
            System.getProperty("vek.password"),
            'T',
            Integer.parseInt(System.getProperty("vek.port")),
            null,
            r);
    Check.equal(0, rc, "apiLogon served " + r.calls.lines());
    return h;
  }

  /** The bytes of a sample document, by its file name under sample/. */
  static byte[] sample(String file) throws IOException {
    return Files.readAllBytes(Paths.get(archive(), "sample", file));
  }

  /** The first recorded line that starts with {@code prefix}, or null. */
  static String line(Calls calls, String prefix) {
    for (String l : calls.lines()) if (l.startsWith(prefix)) return l;
    return null;
  }

  static int count(Calls calls, String prefix) {
    int n = 0;
    for (String l : calls.lines()) if (l.startsWith(prefix)) n++;
    return n;
  }
}
