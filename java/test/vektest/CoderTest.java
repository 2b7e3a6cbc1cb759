package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;

/** encodeString and decodeString give what "vekweb -e" and "vekweb -d" print. */
public class CoderTest {
  static String program(String option, String arg) throws Exception {
    ProcessBuilder pb = new ProcessBuilder(System.getProperty("vek.cfg") + "/vekweb", option, arg);
    pb.redirectError(ProcessBuilder.Redirect.DISCARD);
    Process p = pb.start();
    byte[] out;
    try (InputStream in = p.getInputStream()) {
      out = in.readAllBytes();
    }
    p.waitFor();
    // One line: the text and a line feed. Bytes that are not UTF-8 read as U+FFFD, which is
    // what the natives hand to Java in their place.
    String s = new String(out, StandardCharsets.UTF_8);
    return s.endsWith("\n") ? s.substring(0, s.length() - 1) : s;
  }

  public static void main(String[] args) throws Exception {
    VekWebInterface vw = new VekWebInterface();
    // The coder needs no initialize, but a process always has one first.
    Check.equal(0, vw.initialize(System.getProperty("vek.cfg"), 0), "initialize");
    String[] texts = {
      "reader", "a", "ab", "abc", "Vk-2026a", "_s=archive&_u=reader&_p=x y",
      "Gr\u00fc\u00dfe", "\u65e5\u672c\u8a9e", "smile \ud83d\ude00 here", "line\nbreak",
    };
    for (String t : texts) {
      String enc = vw.encodeString(t);
      Check.equal(program("-e", t), enc, "encodeString(" + t + ")");
      Check.equal(t, vw.decodeString(enc), "decodeString(encodeString(" + t + "))");
      Check.equal(program("-d", enc), vw.decodeString(enc), "decodeString(" + enc + ")");
    }
    // Decoded bytes that are not UTF-8 (ISO 8859-1 0xE9, a lone continuation byte) reach
    // Java as replacement characters, never as raw bytes.
    // Cut and over-long sequences, and one beyond U+10FFFF: E2 82, C0 80, F4 90 80 80.
    for (String enc : new String[] {"6Q==", "gA==", "wMA=", "4oI=", "wIA=", "9JCAgA==",
        "YWJj", "!!!YWJj", "Zm9v-YmFy"}) {
      String dec = vw.decodeString(enc);
      Check.equal(program("-d", enc), dec, "decodeString(" + enc + ")");
    }
    Check.equal("\ufffd", vw.decodeString("6Q=="), "a Latin-1 byte");
    // An encoded surrogate half (ED A0 80) is no character either.
    Check.isTrue(vw.decodeString("7aCA").matches("\ufffd+"), "an encoded surrogate half");
    // A lone surrogate half is no character: it is taken as U+FFFD.
    Check.equal(program("-e", "a\ufffdb"), vw.encodeString("a\ud800b"), "a lone high half");
    Check.equal(program("-e", "a\ufffd"), vw.encodeString("a\udc00"), "a lone low half");
    Check.equal(null, vw.encodeString(null), "encodeString(null)");
    Check.equal(null, vw.decodeString(null), "decodeString(null)");
    // Bytes that decode to a zero byte give no text.
    Check.equal(null, vw.decodeString("AA=="), "decodeString of a zero byte");
    Check.equal(0, vw.terminate(), "terminate");
    Check.exit();
  }
}
