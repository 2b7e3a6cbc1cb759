package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.util.List;

/**
 * Text from Java reaches the archive in the configured code page: the password "P\u00e9-2026"
 * that the archive holds in ISO 8859-1 logs on from a Java string (read as UTF-16, turned
 * into UTF-8, then converted), and through main from its UTF-8 query; the same characters
 * taken byte for byte from UTF-8 do not.
 */
public class LogonTextTest {
  public static void main(String[] args) {
    VekWebInterface vw = new VekWebInterface();
    Check.equal(0, vw.initialize(Site.cfg(), 0), "initialize");
    String dir = System.getProperty("vek.archive");
    int h = vw.apiInitialize();
    Result r = new Result();
    Check.equal(0, vw.apiLogon(h, "archive", "reader", "P\u00e9-2026", 'L', 0, dir, r),
        "the password converted " + r.calls.lines());
    Check.equal(0, vw.apiLogoff(h, r), "logoff");
    Result raw = new Result();
    Check.equal(1, vw.apiLogon(h, "archive", "reader", "P\u00c3\u00a9-2026", 'L', 0, dir, raw),
        "the UTF-8 bytes of the password, unconverted");
    Check.equal(List.of("setRc 2107",
        "setMsg The User ID or Password is not valid for the server"), raw.calls.lines(),
        "the UTF-8 bytes are not the password");
    // The field's limit applies to the converted text, and a message's inserts come back to
    // Java converted from the code page: 128 characters of "\u00e9" fit the user id (256
    // bytes in UTF-8), 129 do not, and the message shows them as they were given.
    Result fits = new Result();
    Check.equal(1, vw.apiLogon(h, "archive", "\u00e9".repeat(128), "x", 'L', 0, dir, fits),
        "128 characters beyond ASCII");
    Check.equal("setRc 2107", fits.calls.lines().get(0), "128 characters reach the archive");
    Result tooLong = new Result();
    Check.equal(1, vw.apiLogon(h, "archive", "\u00e9".repeat(129), "x", 'L', 0, dir, tooLong),
        "129 characters beyond ASCII");
    Check.equal("setRc 2116", tooLong.calls.lines().get(0), "129 characters are too long");
    Check.isTrue(tooLong.msg.startsWith("'" + "\u00e9".repeat(129) + "' is invalid for 'user'"),
        "the value in the message: " + tooLong.msg);

    Result page = new Result();
    vw.main("_a=l&_s=archive&_u=reader&_p=P%C3%A9-2026", "/cgi-bin/vekweb", null, null, page);
    Check.isTrue(page.body().contains("Select a folder:"), "main logon: " + page.body());
    vw.apiTerminate(h);
    Check.equal(0, vw.terminate(), "terminate");
    Check.exit();
  }
}
