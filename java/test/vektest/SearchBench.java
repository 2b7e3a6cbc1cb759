package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Searches per second through apiSearchWithSQL with 1 and with 8 Java threads, each with its
 * own session, in one run: against the parallel scripted archive (args[0], started here),
 * whose figure is the library's own, and beside it against the serving program over the
 * sample archive (the runner's vek.port), which runs local-archive requests one at a time.
 */
public class SearchBench {
  static final long MILLIS = Long.getLong("vek.bench.millis", 3000);

  static double run(VekWebInterface vw, int threads, String host, int port, String user,
      String password, String folder, String sql) throws Exception {
    AtomicLong searches = new AtomicLong();
    AtomicBoolean stop = new AtomicBoolean();
    AtomicBoolean failed = new AtomicBoolean();
    CyclicBarrier start = new CyclicBarrier(threads + 1);
    List<Thread> ts = new ArrayList<>();
    for (int t = 0; t < threads; t++) {
      Thread th = new Thread(() -> {
        int h = vw.apiInitialize();
        Result r = new Result();
        if (vw.apiLogon(h, host, user, password, 'T', port, null, r) != 0) {
          System.out.println("logon: " + r.calls.lines());
          failed.set(true);
        }
        HitFolder f = new HitFolder(folder);
        try {
          start.await();
        } catch (Exception e) {
          return;
        }
        while (!stop.get() && !failed.get()) {
          f.hits.clear();
          f.calls.clear();
          if (vw.apiSearchWithSQL(h, f, sql, null, null, null, null, r) != 0 || f.hits.isEmpty()) {
            if (!failed.getAndSet(true)) System.out.println("search: " + r.calls.lines() + f.calls.lines());
          }
          searches.incrementAndGet();
        }
        vw.apiLogoff(h, r);
        vw.apiTerminate(h);
      });
      ts.add(th);
      th.start();
    }
    start.await();
    long t0 = System.nanoTime();
    Thread.sleep(MILLIS);
    stop.set(true);
    long n = searches.get();
    double secs = (System.nanoTime() - t0) / 1e9;
    for (Thread th : ts) th.join();
    Check.isTrue(!failed.get(), "every search of " + threads + " thread(s) succeeded");
    return n / secs;
  }

  public static void main(String[] args) throws Exception {
    Process server = new ProcessBuilder(args[0]).redirectErrorStream(true).start();
    BufferedReader out =
        new BufferedReader(new InputStreamReader(server.getInputStream(), StandardCharsets.UTF_8));
    String line = out.readLine();
    int port = Integer.parseInt(line.substring(line.lastIndexOf(':') + 1));
    VekWebInterface vw = new VekWebInterface();
    // Without the gateway log: its lines would measure the log file, not the searches.
    String cfg = ApiSite.config("819", null);
    java.nio.file.Path ini = java.nio.file.Paths.get(cfg, "vekweb.ini");
    java.nio.file.Files.writeString(ini, java.nio.file.Files.readString(ini).replace("Log=1", "Log=0"));
    Check.equal(0, vw.initialize(cfg, 0), "initialize");

    String sql = "account = '2002'";
    double one = run(vw, 1, "127.0.0.1", port, "bob", "secret", "Statements", sql);
    double eight = run(vw, 8, "127.0.0.1", port, "bob", "secret", "Statements", sql);
    System.out.printf("parallel scripted archive: 1 thread %.0f searches/s, 8 threads %.0f"
        + " searches/s, %.2fx%n", one, eight, eight / one);
    int served = Integer.parseInt(System.getProperty("vek.port", "0"));
    if (served != 0) {
      String u = System.getProperty("vek.user");
      String p = System.getProperty("vek.password");
      double s1 = run(vw, 1, "127.0.0.1", served, u, p, "Statements", sql);
      double s8 = run(vw, 8, "127.0.0.1", served, u, p, "Statements", sql);
      System.out.printf("serving program, sample archive: 1 thread %.0f searches/s, 8 threads"
          + " %.0f searches/s, %.2fx%n", s1, s8, s8 / s1);
    }
    server.getOutputStream().close();
    for (String l = out.readLine(); l != null; l = out.readLine()) System.out.println(l);
    server.waitFor();
    Check.equal(0, vw.terminate(), "terminate");
    Check.exit();
  }
}
