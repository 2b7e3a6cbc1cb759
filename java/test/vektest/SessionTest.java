package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.util.List;

/**
 * api sessions on the sample archive: args[0] "local" logs on to the archive directory
 * itself, "served" to the serving program on 127.0.0.1.
 */
public class SessionTest {
  static final String INVALID =
      "The server was unable to initialize.  Contact your system administrator.";
  static final String WRONG = "The User ID or Password is not valid for the server";

  static VekWebInterface vw = new VekWebInterface();
  static boolean served;
  static String server;
  static int connect;
  static int port;
  static String dir;

  static int logon(int h, String user, String password, Result r) {
    return vw.apiLogon(h, server, user, password, connect, port, dir, r);
  }

  static void expectInvalid(int h, String what) {
    Result r = new Result();
    Check.equal(1, logon(h, Site.user(), Site.password(), r), what + " apiLogon");
    Check.equal(List.of("setRc 2085", "setMsg " + INVALID), r.calls.lines(), what + " apiLogon");
    r = new Result();
    Check.equal(1, vw.apiLogoff(h, r), what + " apiLogoff");
    Check.equal(List.of("setRc 2085", "setMsg " + INVALID), r.calls.lines(), what + " apiLogoff");
    r = new Result();
    Check.equal(1, vw.apiChgPwd(h, "Nw-2026b", r), what + " apiChgPwd");
    Check.equal(List.of("setRc 2085", "setMsg " + INVALID), r.calls.lines(), what + " apiChgPwd");
    // The natives without a result object do nothing.
    vw.apiSetAppName(h, "/x");
    vw.apiSetSingleNodeLogin(h, 1);
    vw.cancel(h);
    vw.apiTerminate(h);
  }

  public static void main(String[] args) throws Exception {
    served = args[0].equals("served");
    server = served ? "127.0.0.1" : "archive";
    connect = served ? 'T' : 'L';
    port = served ? Site.port() : 0;
    dir = served ? null : System.getProperty("vek.archive");
    Check.equal(0, vw.initialize(Site.cfg(), 0), "initialize");

    int h = vw.apiInitialize();
    int other = vw.apiInitialize();
    Check.isTrue(h != 0 && other != 0 && h != other, "two handles, neither 0");

    // cancel on a session that never logged on does nothing.
    vw.cancel(h);
    // A password change without a logon is no success: there is no server to take it.
    Result nolog = new Result();
    Check.equal(1, vw.apiChgPwd(h, "Nw-2026b", nolog), "password change without logon");
    Check.equal(List.of("setRc 2085", "setMsg " + INVALID), nolog.calls.lines(),
        "password change without logon");

    // A null required text: -1, and the result object untouched, even for an invalid handle.
    for (int handle : new int[] {h, 0}) {
      Result r = new Result();
      Check.equal(-1, logon(handle, Site.user(), null, r), "null password");
      Check.equal(-1, logon(handle, null, Site.password(), r), "null user");
      Check.equal(-1, vw.apiLogon(handle, null, Site.user(), "x", connect, port, dir, r), "null server");
      Check.equal(-1, vw.apiChgPwd(handle, null, r), "null new password");
      Check.equal(List.of(), r.calls.lines(), "a null text leaves the result untouched");
    }

    // A wrong password: the catalogue's number and text.
    Result wrong = new Result();
    Check.equal(1, logon(h, Site.user(), "Wrong-99", wrong), "wrong password");
    Check.equal(List.of("setRc 2107", "setMsg " + WRONG), wrong.calls.lines(), "wrong password");

    // A result object without setRc and setMsg: the failure is still returned, and each
    // missing method is logged with its label.
    Check.equal(1, vw.apiLogon(h, server, Site.user(), "Wrong-99", connect, port, dir,
        new Object()), "wrong password, result without members");
    Check.isTrue(Site.log().contains("Java JNI Exception! [setReturnCodeAndMessage 002]")
        && Site.log().contains("Java JNI Exception! [setReturnCodeAndMessage 003]"),
        "the missing result methods are logged");

    // Values longer than the session's fields are refused whole, never cut.
    String longServer = "s".repeat(255);
    String longUser = "u".repeat(129);
    String longPassword = "p".repeat(129);
    String longDir = "/" + "d".repeat(4095);
    Object[][] tooLong = {
      {longServer, Site.user(), Site.password(), dir, "server", "254"},
      {server, longUser, Site.password(), dir, "user", "128"},
      {server, Site.user(), longPassword, dir, "password", "128"},
      {server, Site.user(), Site.password(), longDir, "local_dir", "4095"},
    };
    for (Object[] c : tooLong) {
      Result r = new Result();
      int rc = vw.apiLogon(h, (String) c[0], (String) c[1], (String) c[2], connect, port,
          (String) c[3], r);
      Check.equal(1, rc, "too long " + c[4]);
      Check.equal("setRc 2116", r.calls.lines().get(0), "too long " + c[4]);
      Check.isTrue(r.msg != null && r.msg.contains("'" + c[4] + "'")
          && r.msg.contains("A maximum of " + c[5] + " character(s)"), "message " + r.msg);
      Check.isTrue(!r.msg.contains(longPassword), "the password is never shown");
    }
    Result longNew = new Result();
    Check.equal(1, vw.apiChgPwd(h, longPassword, longNew), "too long new password");
    Check.equal("setRc 2116", longNew.calls.lines().get(0), "too long new password");
    // A user id of exactly the field's 128 bytes is taken and goes to the server.
    Result fits = new Result();
    Check.equal(1, logon(h, "u".repeat(128), Site.password(), fits), "a 128-byte user id");
    Check.equal("setRc 2107", fits.calls.lines().get(0), "a 128-byte user id reaches the server");

    // Logon, password change, and logon again with the new password.
    Result r = new Result();
    vw.apiSetAppName(h, "/cgi-bin/vekweb");
    Check.equal(0, logon(h, Site.user(), Site.password(), r), "logon");
    Check.equal(List.of(), r.calls.lines(), "a logon that succeeds reports nothing");
    Check.equal(0, vw.apiChgPwd(h, "Nw-2026b", r), "password change " + r.calls.lines());
    Check.equal(0, vw.apiLogoff(h, r), "logoff");
    Result old = new Result();
    Check.equal(1, logon(h, Site.user(), Site.password(), old), "the old password");
    Check.equal(List.of("setRc 2107", "setMsg " + WRONG), old.calls.lines(), "old password");
    Check.equal(0, logon(h, Site.user(), "Nw-2026b", r), "logon with the new password");
    Check.equal(0, vw.apiChgPwd(h, Site.password(), r), "the password changed back");
    Check.equal(List.of(), r.calls.lines(), "nothing reported on success");
    // A second session of the same user logs on beside the first.
    Result mismatch = new Result();
    int oldHandle = vw.apiInitialize();
    Check.equal(0, logon(oldHandle, Site.user(), Site.password(), mismatch), "second logon");
    Check.equal(List.of(), mismatch.calls.lines(), "second logon reports nothing");
    vw.apiLogoff(oldHandle, mismatch);
    vw.apiTerminate(oldHandle);

    // Logoff twice: the first logs off, the second asks nothing of the server (which is
    // stopped meanwhile: a request to it would never be answered).
    Check.equal(0, vw.apiLogoff(h, r), "first logoff");
    if (served) Site.signalServer("STOP");
    int[] second = {Integer.MIN_VALUE};
    Thread t = new Thread(() -> second[0] = vw.apiLogoff(h, new Result()));
    t.start();
    t.join(10000);
    if (served) Site.signalServer("CONT");
    t.join();
    Check.equal(0, second[0], "second logoff, at once");

    // The session may log on again, and be cancelled while idle.
    Check.equal(0, logon(h, Site.user(), Site.password(), r), "logon again");
    vw.cancel(h);
    vw.apiSetSingleNodeLogin(h, 0);
    Check.equal(0, vw.apiLogoff(h, r), "logoff again");

    // Handle 0, one never given, and one after its apiTerminate: the invalid session.
    vw.apiTerminate(other);
    expectInvalid(0, "handle 0");
    expectInvalid(other, "terminated handle");
    expectInvalid(h + 1000, "handle never given");
    int third = vw.apiInitialize();
    Check.isTrue(third != h && third != other && third != 0, "a handle is never given twice");
    vw.apiTerminate(third);
    // A session still logged on at its apiTerminate is logged off by terminate.
    int last = vw.apiInitialize();
    Check.equal(0, logon(last, Site.user(), Site.password(), new Result()), "last logon");
    vw.apiTerminate(last);
    vw.apiTerminate(h);
    Check.equal(0, vw.terminate(), "terminate");
    // The gateway log, written all along, holds none of the passwords.
    String log = Site.log();
    Check.isTrue(log.contains("apiLogon  <"), "the natives wrote the log");
    for (String secret : new String[] {Site.password(), "Nw-2026b", "Wrong-99"})
      Check.isTrue(!log.contains(secret), "no password in the log: " + secret);
    Check.exit();
  }
}
