package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.List;

/**
 * Documents on the sample archive: note status and id information (with their failures),
 * the large-object counters, storing a file that a later search finds, the printers of a
 * local archive, the bulk retrieval's own failures, and the gateway functions run through
 * api.
 */
public class DocsTest {
  static String[] search(VekWebInterface vw, int h, HitFolder f, String sql) {
    Result r = new Result();
    Check.equal(0, vw.apiSearchWithSQL(h, f, sql, null, null, null, null, r), "search " + sql);
    String[] ids = new String[f.hits.size()];
    for (int i = 0; i < ids.length; i++) ids[i] = f.hits.get(i).docId;
    return ids;
  }

  static void noteStatusAndInfo(VekWebInterface vw, int h) {
    HitFolder st = new HitFolder("Statements");
    String[] ids = search(vw, h, st, "account = '2002'");
    Check.equal(5, ids.length, "five statements");
    Result r = new Result();
    Folder f = new Folder("Statements");
    // The sample folders show the note status with the hits: known without a server call.
    Check.equal(2, vw.apiGetNoteStatus(h, f, ids[0], 1, r), "note status, unknown allowed");
    Check.equal(2, vw.apiGetNoteStatus(h, f, ids[0], 0, r), "note status asked");
    Check.equal(List.of(), r.calls.lines(), "note status reports nothing");
    Check.equal(9, vw.apiGetNoteStatus(h, f, "no-such-id", 1, r), "note status of a bad id");
    Result inv = new Result();
    Check.equal(9, vw.apiGetNoteStatus(0, f, ids[0], 1, inv), "note status, handle 0");
    Check.equal(2085, inv.rc, "note status, handle 0 reported");
    // A folder that does not open is a failure, never "unknown".
    Result nf = new Result();
    Check.equal(9, vw.apiGetNoteStatus(h, new Folder("No such folder"), ids[0], 1, nf),
        "note status in a folder that does not open");
    Check.isTrue(nf.msg != null, "the open failure is reported");

    // Percent escapes in an id are removed before it is read.
    String escaped = ids[4].replace("^", "%5E");
    Folder g = new Folder("Statements");
    Check.equal(0, vw.apiGetInfoFromDocid(h, g, escaped, r), "apiGetInfoFromDocid");
    Check.equal(List.of("setDocidInfo L 0 [2002, 202605]"), g.calls.lines(), "id information");
    Check.equal(9, vw.apiGetInfoFromDocid(h, g, "no-such-id", r), "info of a bad id");
    Check.equal(9, vw.apiGetInfoFromDocid(0, g, ids[0], inv), "info, handle 0");
    // A session without an open folder has no hit to restore the id in.
    int other = ApiSite.logon(vw);
    Folder none = new Folder("Statements");
    Check.equal(9, vw.apiGetInfoFromDocid(other, none, ids[0], r), "info without an open folder");
    Check.equal(List.of(), none.calls.lines(), "no Java call without an open folder");
    vw.apiLogoff(other, r);
    vw.apiTerminate(other);
  }

  static void counters(VekWebInterface vw, int h) {
    Result r = new Result();
    Check.equal(0, vw.apiGetNumSegments(h, r), "no retrieval: no segments");
    Check.equal(0, vw.apiGetNumPagesInSegment(h, r), "no retrieval: no pages in a segment");
    Check.equal(0, vw.apiGetNumPagesInLastSegment(h, r), "no retrieval: no pages in the last");
    Result inv = new Result();
    Check.equal(0, vw.apiGetNumSegments(0, inv), "counter, handle 0");
    Check.equal(2085, inv.rc, "counter, handle 0 reported");
  }

  static void store(VekWebInterface vw, int h) throws Exception {
    Path file = Paths.get(System.getProperty("vek.top"), "stored.txt");
    byte[] bytes = "ZETA TEST LTD\nA LETTER STORED FROM JAVA\n".getBytes(StandardCharsets.US_ASCII);
    Files.write(file, bytes);
    Folder f = new Folder("Letters");
    Path missing = Paths.get(System.getProperty("vek.top"), "missing.txt");

    // No values: refused before the file is opened (a missing file would say so).
    for (String[] values : new String[][] {null, {}}) {
      Result r = new Result();
      Check.equal(1, vw.apiStoreDoc(h, f, missing.toString(), "Letters", "Text", values, r),
          "store without values");
      Check.isTrue(r.msg != null && r.msg.contains("is incompatible with"), "no values: " + r.msg);
    }
    Result mr = new Result();
    Check.equal(1, vw.apiStoreDoc(h, f, missing.toString(), "Letters", "Text",
        new String[] {"Zeta Test Ltd", "20260201"}, mr), "store a missing file");
    Check.equal("Unable to read file for staging", mr.msg, "a missing file is reported");
    // Fewer values than the folder has criteria: the rest have none, never read past.
    Result fr = new Result();
    int few = vw.apiStoreDoc(h, f, file.toString(), "Letters", "Text",
        new String[] {"Zeta Few Ltd"}, fr);
    Check.isTrue(few == 0 || fr.msg != null, "fewer values: stored or reported " + fr.calls.lines());

    Result r = new Result();
    Check.equal(0, vw.apiStoreDoc(h, f, file.toString(), "Letters", "Text",
        new String[] {"Zeta Test Ltd", "20260201"}, r), "apiStoreDoc " + r.calls.lines());
    HitFolder found = new HitFolder("Letters");
    search(vw, h, found, "customer = 'Zeta Test Ltd'");
    Check.equal(1, found.hits.size(), "a later search finds the stored document");
    if (found.hits.size() == 1)
      Check.equal("Zeta Test Ltd", found.hits.get(0).values[0], "the stored value");
  }

  static void printersAndBulk(VekWebInterface vw, int h) {
    Server srv = new Server();
    Result r = new Result();
    Check.equal(0, vw.apiGetServerPrinters(h, srv, r), "printers of a local archive");
    Check.equal(List.of(), srv.calls.lines(), "a local archive has no printers");
    int fresh = vw.apiInitialize();
    Result nr = new Result();
    Check.equal(1, vw.apiGetServerPrinters(fresh, srv, nr), "printers not logged on");
    Check.equal(List.of(), nr.calls.lines(), "printers not logged on: result untouched");

    // The bulk retrieval's own paths: nothing to fetch, no session, no folder.
    HitFolder empty = new HitFolder("Statements");
    search(vw, h, empty, "account = 'none'");
    Check.equal(0, vw.apiBulkRetrieval(h, empty, null, r), "bulk of an empty hit list");
    Check.equal(0, vw.apiBulkRetrieval(h, empty, new String[] {"no-such-id", null}, r),
        "bulk of ids that restore no hit");
    Check.equal(List.of("getName", "getName"), empty.calls.lines().subList(
        empty.calls.lines().size() - 2, empty.calls.lines().size()), "no callbacks without hits");
    Result inv = new Result();
    Check.equal(1, vw.apiBulkRetrieval(0, empty, null, inv), "bulk, handle 0");
    Check.equal(2085, inv.rc, "bulk, handle 0 reported");
    Check.equal(1, vw.apiBulkRetrieval(fresh, empty, null, nr), "bulk not logged on");
    vw.apiTerminate(fresh);
  }

  static void api(VekWebInterface vw, int h) {
    Result r = new Result();
    vw.api(h, "_a=nosuch", r);
    Check.isTrue(r.body().contains("The function &#39;nosuch&#39; was not found"),
        "unknown function: " + r.body());
    Check.isTrue(!r.headers.isEmpty() && r.headers.get(0)[0].equals("Content-type"),
        "the page's headers");
    for (String[] hdr : r.headers)
      Check.isTrue(!hdr[1].contains("_p="), "no header carries the logon cookie: " + hdr[1]);

    // The session's logon reaches the set-up also with the request's cookie encoding on.
    Result coded = new Result();
    vw.api(h, "_a=nosuch&_encC=1", coded);
    Check.isTrue(coded.body().contains("The function &#39;nosuch&#39; was not found"),
        "unknown function, cookie encoding on: " + coded.body());

    Result inv = new Result();
    vw.api(0, "_a=r", inv);
    Check.equal(999, inv.rc, "api, handle 0: rc 999");
    Check.equal("", inv.msg, "api, handle 0: empty message");
    Check.isTrue(inv.data != null && inv.data.length == 1 && inv.data[0] == 0, "one zero byte");

    // Never logged on: the folder-open page, for every folder function but XQA2H. The query
    // names a logon of its own, so that the set-up lets the request through.
    int fresh = vw.apiInitialize();
    vw.apiSetAppName(fresh, "/cgi-bin/vekweb");
    String page = "Connection cannot be established for the archive server";
    for (String fn : new String[] {"r", "getsegment", "u", "printdocs", "getnotes", "a"}) {
      Result nr = new Result();
      vw.api(fresh, "_a=" + fn + "&_s=archive&_u=" + System.getProperty("vek.user")
          + "&_p=x&_f=Letters", nr);
      Check.isTrue(nr.body().contains(page), "not logged on, " + fn + ": " + nr.body());
    }
    Result xr = new Result();
    vw.api(fresh, "_a=XQA2H&_s=archive&_p=x&_u=" + System.getProperty("vek.user"), xr);
    Check.isTrue(!xr.body().contains(page), "XQA2H opens no folder: " + xr.body());
    vw.apiTerminate(fresh);

    // No script name and no _c: the set-up's message 512.
    int bare = vw.apiInitialize();
    Result br = new Result();
    vw.api(bare, "_a=nosuch", br);
    Check.isTrue(br.body().contains("The environment variable &#39;SCRIPT_NAME&#39; was not found"),
        "no script name: " + br.body());
    // An empty script name is no script name.
    vw.apiSetAppName(bare, "");
    Result er = new Result();
    vw.api(bare, "_a=nosuch", er);
    Check.isTrue(er.body().contains("The environment variable &#39;SCRIPT_NAME&#39; was not found"),
        "empty script name: " + er.body());
    vw.apiTerminate(bare);
  }

  public static void main(String[] args) throws Exception {
    VekWebInterface vw = new VekWebInterface();
    Check.equal(0, vw.initialize(ApiSite.config("819", null), 0), "initialize");
    int h = ApiSite.logon(vw);
    noteStatusAndInfo(vw, h);
    counters(vw, h);
    store(vw, h);
    printersAndBulk(vw, h);
    api(vw, h);
    vw.apiLogoff(h, new Result());
    vw.apiTerminate(h);
    Check.equal(0, vw.terminate(), "terminate");
    Check.exit();
  }
}
