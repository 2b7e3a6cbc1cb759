package vektest;

import com.zel.vumo.xq.VekWebInterface;

/**
 * One initialize case per virtual machine: args[0] names the configuration directory (a
 * system property laid by the test runner, or "null"), args[1] the result expected, args[2]
 * (when given) the line the gateway log then holds.
 */
public class InitializeTest {
  public static void main(String[] args) {
    VekWebInterface vw = new VekWebInterface();
    String dir = args[0].equals("null") ? null : System.getProperty(args[0]);
    int expected = Integer.parseInt(args[1]);
    Check.equal(expected, vw.initialize(dir, 0), "initialize(" + args[0] + ")");
    // The step that failed, as the log names it.
    if (args.length > 2) {
      try {
        Check.isTrue(Site.log().contains(args[2]), "the log holds " + args[2]);
      } catch (Exception e) {
        Check.equal(null, e, "the log");
      }
    }
    if (expected == 0) {
      // Ready: a request is answered, and the process ends cleanly.
      Result r = new Result();
      vw.main("_a=nosuchfunction", "/cgi-bin/vekweb", null, null, r);
      Check.isTrue(!r.headers.isEmpty(), "a request after initialize has headers");
      Check.equal(0, vw.terminate(), "terminate");
    }
    Check.exit();
  }
}
