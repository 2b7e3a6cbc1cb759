package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.io.ByteArrayOutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Bulk retrieval on the sample archive: after a search and with ids, the hit handles tile the
 * data stream and each piece is the stored document; a cancel from a second thread and a false
 * DataCallback end it.
 */
public class BulkTest {
  static Path archive;

  static byte[] sample(String file) throws Exception {
    return Files.readAllBytes(archive.resolve("sample").resolve(file));
  }

  /**
   * Checks that the handles tile the data stream and returns the piece of each handle, in
   * handle order. A handle at offset 0 starts a run: the data from its announcement to the
   * next run's; each document of a run lies at its offset, for its length (0: to the run's end),
   * right after the one before it.
   */
  static List<byte[]> pieces(HitFolder f, String what) {
    byte[] all = f.stream.toByteArray();
    List<byte[]> out = new ArrayList<>();
    List<HitFolder.Handle> hs = f.handles;
    for (int i = 0; i < hs.size(); ) {
      int start = hs.get(i).received;
      Check.equal(0, hs.get(i).offset, what + ": a run starts at offset 0");
      int j = i + 1;
      while (j < hs.size() && hs.get(j).offset != 0) j++;
      int end = j < hs.size() ? hs.get(j).received : all.length;
      int at = 0;
      for (int k = i; k < j; k++) {
        HitFolder.Handle h = hs.get(k);
        Check.equal(at, h.offset, what + ": hit " + h.number + " follows the one before");
        int len = h.length != 0 ? h.length : end - start - h.offset;
        if (start + h.offset + len > end || len < 0) {
          Check.isTrue(false, what + ": hit " + h.number + " lies beyond its run");
          break;
        }
        out.add(Arrays.copyOfRange(all, start + h.offset, start + h.offset + len));
        at = h.offset + len;
      }
      Check.equal(end - start, at, what + ": the run's documents fill it");
      i = j;
    }
    return out;
  }

  static String file(HitFolder.Hit hit) {
    return "statement-2002-" + hit.values[1] + ".txt";
  }

  public static void main(String[] args) throws Exception {
    archive = Paths.get(System.getProperty("vek.archive"));

    VekWebInterface vw = new VekWebInterface();
    Check.equal(0, vw.initialize(ApiSite.config("819", null), 0), "initialize");
    int h = vw.apiInitialize();
    Result r = new Result();
    Check.equal(0, vw.apiLogon(h, "archive", System.getProperty("vek.user"),
        System.getProperty("vek.password"), 'L', 0, archive.toString(), r), "logon " + r.calls.lines());

    // After a search: the hit numbers the search gave.
    HitFolder st = new HitFolder("Statements");
    Check.equal(0, vw.apiSearchWithSQL(h, st, "account = '2002'", null, null, null, null, r), "search");
    Check.equal(5, st.hits.size(), "five statements");
    List<HitFolder.Hit> found = new ArrayList<>(st.hits);
    Result br = new Result();
    Check.equal(0, vw.apiBulkRetrieval(h, st, null, br), "bulk after a search " + br.calls.lines());
    Check.equal(5, st.handles.size(), "a handle per hit");
    List<byte[]> got = pieces(st, "after a search");
    for (int i = 0; i < got.size(); i++) {
      HitFolder.Handle hd = st.handles.get(i);
      Check.isTrue(Arrays.equals(sample(file(found.get(hd.number))), got.get(i)),
          "after a search: piece of hit " + hd.number + " is the stored document");
    }

    // With ids, in an order of the caller's: numbers from 0 in that order; a bad id takes none.
    String[] ids = {found.get(3).docId, "no-such-id", found.get(0).docId, found.get(4).docId};
    HitFolder b = new HitFolder("Statements");
    Check.equal(0, vw.apiBulkRetrieval(h, b, ids, br), "bulk with ids " + br.calls.lines());
    List<byte[]> byId = pieces(b, "with ids");
    int[] want = {3, 0, 4};
    Check.equal(3, b.handles.size(), "a handle per restored id");
    for (int i = 0; i < byId.size(); i++) {
      HitFolder.Handle hd = b.handles.get(i);
      Check.isTrue(hd.number >= 0 && hd.number < 3, "hit numbers from 0: " + hd.number);
      if (hd.number >= 0 && hd.number < 3)
        Check.isTrue(Arrays.equals(sample(file(found.get(want[hd.number]))), byId.get(i)),
            "with ids: piece of hit " + hd.number + " is the stored document");
    }

    // A false DataCallback ends the retrieval with the cancel return code, reported.
    HitFolder stop = new HitFolder("Statements");
    stop.goOn = false;
    Result sr = new Result();
    Check.equal(1, vw.apiBulkRetrieval(h, stop, ids, sr), "bulk stopped by DataCallback");
    Check.equal(1, stop.handles.size(), "no document after the false answer");
    Check.isTrue(sr.rc != Integer.MIN_VALUE, "the stop is reported: " + sr.calls.lines());

    // cancel from a second thread while DataCallback waits for it.
    HitFolder c = new HitFolder("Statements");
    c.hookAt = 1;
    c.hook = () -> {
      Thread t = new Thread(() -> vw.cancel(h));
      t.start();
      try {
        t.join();
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    };
    Result cr = new Result();
    Check.equal(1, vw.apiBulkRetrieval(h, c, ids, cr), "bulk cancelled");
    Check.equal(1, c.handles.size(), "a cancel ends the retrieval after the running document");
    Check.isTrue(cr.rc != Integer.MIN_VALUE, "the cancel is reported: " + cr.calls.lines());

    vw.apiLogoff(h, r);
    vw.apiTerminate(h);
    Check.equal(0, vw.terminate(), "terminate");
    Check.exit();
  }
}
