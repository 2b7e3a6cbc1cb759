package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * 16 threads, each with a session of its own, run bounded loops of logon, main requests and
 * logoff against the serving program on 127.0.0.1; every answer is checked.
 */
public class ThreadsTest {
  static final int THREADS = 16;
  static final String WRONG = "The User ID or Password is not valid for the server";

  public static void main(String[] args) throws Exception {
    int rounds = args.length > 0 ? Integer.parseInt(args[0]) : 4;
    VekWebInterface vw = new VekWebInterface();
    Check.equal(0, vw.initialize(Site.cfg(), 0), "initialize");
    String logonQuery =
        "_a=l&_s=served&_u=" + Site.user() + "&_p=" + Site.password();
    AtomicInteger answers = new AtomicInteger();
    List<Thread> threads = new ArrayList<>();
    for (int t = 0; t < THREADS; t++) {
      final int id = t;
      threads.add(new Thread(() -> {
        int h = vw.apiInitialize();
        Check.isTrue(h != 0, "thread " + id + " has a session");
        for (int i = 0; i < rounds; i++) {
          String what = "thread " + id + " round " + i;
          Result r = new Result();
          int rc = vw.apiLogon(h, "127.0.0.1", Site.user(), Site.password(), 'T', Site.port(),
              null, r);
          Check.equal(0, rc, what + " apiLogon " + r.calls.lines());
          if ((id + i) % 4 == 0) {
            // A wrong password on a second session of the thread.
            int w = vw.apiInitialize();
            Result bad = new Result();
            Check.equal(1, vw.apiLogon(w, "127.0.0.1", Site.user(), "Wrong-" + id, 'T',
                Site.port(), null, bad), what + " wrong password");
            Check.equal(List.of("setRc 2107", "setMsg " + WRONG), bad.calls.lines(),
                what + " wrong password");
            vw.apiTerminate(w);
          }
          Result page = new Result();
          vw.main(logonQuery, "/cgi-bin/vekweb", null, null, page);
          Check.isTrue(page.body().contains("Select a folder:")
              && page.body().contains("<option selected value=\"Claims\">Claims"),
              what + " logon page: " + page.body());
          Result missing = new Result();
          vw.main("_a=nosuch" + id + "&_s=served&_u=" + Site.user() + "&_p=x",
              "/cgi-bin/vekweb", null, null, missing);
          Check.isTrue(missing.body().contains("The function &#39;nosuch" + id
              + "&#39; was not found"), what + " unknown function: " + missing.body());
          Check.equal("Content-type", missing.headers.get(0)[0], what + " first header");
          Check.equal(0, vw.apiLogoff(h, r), what + " apiLogoff");
          answers.incrementAndGet();
        }
        vw.apiTerminate(h);
      }));
    }
    // cancel from a second thread while the session logs on and off: it never reaches a
    // server record that a logoff is freeing.
    int watched = vw.apiInitialize();
    AtomicInteger running = new AtomicInteger(1);
    Thread owner = new Thread(() -> {
      Result r = new Result();
      for (int i = 0; i < rounds * 4; i++) {
        Check.equal(0, vw.apiLogon(watched, "127.0.0.1", Site.user(), Site.password(), 'T',
            Site.port(), null, r), "watched logon " + i + " " + r.calls.lines());
        Check.equal(0, vw.apiLogoff(watched, r), "watched logoff " + i);
      }
      running.set(0);
    });
    Thread canceller = new Thread(() -> {
      while (running.get() != 0) vw.cancel(watched);
    });
    for (Thread t : threads) t.start();
    owner.start();
    canceller.start();
    for (Thread t : threads) t.join();
    owner.join();
    canceller.join();
    vw.apiTerminate(watched);
    Check.equal(THREADS * rounds, answers.get(), "every round answered");
    Check.equal(0, vw.terminate(), "terminate");
    Check.exit();
  }
}
