package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.io.ByteArrayOutputStream;
import java.net.URLEncoder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.List;
import java.util.zip.Inflater;

/**
 * Documents on the sample archive: note status and id information (with their failures),
 * the large-object counters, storing a file that a later search finds, the printers of a
 * local archive, the bulk retrieval's own failures, and the gateway functions run through
 * api.
 */
public class DocsTest {
  static String[] search(VekWebInterface vw, int h, HitFolder f, String sql) {
    Result r = new Result();
    Check.equal(0, vw.apiSearchWithSQL(h, f, sql, null, null, null, null, r),
        "search " + sql + " " + r.calls.lines());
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
    // The sample groups keep no note flag in the row: unknown unless the server is asked.
    Check.equal(0, vw.apiGetNoteStatus(h, f, ids[0], 1, r), "note status, unknown allowed");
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

  static String escaped(String id) {
    return URLEncoder.encode(id, StandardCharsets.UTF_8);
  }

  static byte[] inflate(byte[] data, int from) throws Exception {
    Inflater inf = new Inflater();
    inf.setInput(data, from, data.length - from);
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    byte[] buf = new byte[4096];
    while (!inf.finished()) {
      int n = inf.inflate(buf);
      if (n == 0 && (inf.needsInput() || inf.needsDictionary())) break;
      out.write(buf, 0, n);
    }
    inf.end();
    return out.toByteArray();
  }

  static int be32(byte[] b, int at) {
    return ((b[at] & 0xff) << 24) | ((b[at + 1] & 0xff) << 16) | ((b[at + 2] & 0xff) << 8)
        | (b[at + 3] & 0xff);
  }

  static byte[] sample(String file) throws Exception {
    return Files.readAllBytes(Paths.get(System.getProperty("vek.archive"), "sample", file));
  }

  static void notes(VekWebInterface vw, int h) {
    String letter = search(vw, h, new HitFolder("Letters"), "customer = 'Northwind Traders'")[0];
    Result add = new Result();
    vw.api(h, "_a=a&_f=Letters&_nohtml=1&_perm=0&_copy=on&_text=From%20Java%0Aline&_d="
        + escaped(letter), add);
    Check.equal("[BEGIN]\nNote added successfully!\n[END]\n", add.body(), "note added");
    Result list = new Result();
    vw.api(h, "_a=n&_f=Letters&_nohtml=1&_d=" + escaped(letter), list);
    Check.isTrue(list.body().matches("(?s)\\[BEGIN\\]\nNOTE \\d+: .* by READER for page 1\n"
        + "Public - Can be copied to another server\nFrom Java\nline\n\n.*"), "notes listed: "
        + list.body());
    Check.equal(1, vw.apiGetNoteStatus(h, new Folder("Letters"), letter, 0, new Result()),
        "note status after a note was added");
  }

  /** The gateway's document functions through api in the logged-on session. */
  static void apiDocuments(VekWebInterface vw, int h) throws Exception {
    // Retrieval of the large object: its first segment, and the session's segment counters.
    String large = escaped(search(vw, h, new HitFolder("Statements"), "account = '3003'")[0]);
    Result r = new Result();
    vw.api(h, "_a=r&_f=Statements&_afp=plugin&_d=" + large, r);
    Check.isTrue(r.data != null && r.data.length > 40, "large object retrieved " + r.calls.lines());
    if (r.data != null && r.data.length > 40) {
      Check.equal(0, be32(r.data, 8), "first segment: more segments follow");
      int tocLen = be32(r.data, 15);
      Check.isTrue(Arrays.equals(sample("large-3003.txt.seg0"), inflate(r.data, 40 + tocLen)),
          "the first segment is the stored one");
    }
    Result c = new Result();
    Check.equal(3, vw.apiGetNumSegments(h, c), "three segments");
    Check.equal(2, vw.apiGetNumPagesInSegment(h, c), "two pages in a segment");
    Check.equal(2, vw.apiGetNumPagesInLastSegment(h, c), "two pages in the last segment");
    for (int n = 1; n <= 2; n++) {
      Result g = new Result();
      vw.api(h, "_a=g&_f=Statements&_afp=plugin&_seg=" + n + "&_d=" + large, g);
      Check.isTrue(g.data != null && g.data.length > 12, "segment " + n + " " + g.calls.lines());
      if (g.data == null || g.data.length <= 12) continue;
      Check.equal(2100, be32(g.data, 4), "segment " + n + ": the segment header");
      Check.equal(n, be32(g.data, 8), "segment " + n + ": its number");
      Check.isTrue(Arrays.equals(sample("large-3003.txt.seg" + n), inflate(g.data, 12)),
          "segment " + n + " is the stored one");
    }
    Result bad = new Result();
    vw.api(h, "_a=g&_f=Statements&_nohtml=1&_afp=plugin&_seg=3&_d=" + large, bad);
    Check.isTrue(bad.body().contains("Invalid segment number"), "no segment 3: " + bad.body());
    // After an error page the session goes on with its logon (the search below needs it).
    // A document of one segment leaves the counters at 0.
    String one = escaped(search(vw, h, new HitFolder("Statements"), "account = '1001'")[0]);
    vw.api(h, "_a=r&_f=Statements&_afp=plugin&_d=" + one, new Result());
    Check.equal(0, vw.apiGetNumSegments(h, c), "one segment: no segment count");
    Check.equal(0, vw.apiGetNumPagesInSegment(h, c), "one segment: no pages in a segment");
    Check.equal(0, vw.apiGetNumPagesInLastSegment(h, c), "one segment: no pages in the last");

    // Notes (where the run has an installation of its own to keep them in): added, listed,
    // and then the status asked of the server says so.
    if (System.getProperty("vek.notes") != null) notes(vw, h);

    // XQA2H in a logged-on session: the applet page.
    Result xr = new Result();
    vw.api(h, "_a=XQA2H&_d=abc", xr);
    Check.isTrue(xr.body().contains(" <applet codebase="), "XQA2H applet: " + xr.body());
    Check.isTrue(xr.body().contains("<param name=\"docid\" value=\"abc\">"),
        "XQA2H document id: " + xr.body());

    // Update: answered (the local archive keeps its rows as they are); an unmapped field is
    // refused.
    String st = search(vw, h, new HitFolder("Statements"), "account = '2002'")[0];
    Result u = new Result();
    vw.api(h, "_a=u&_f=Statements&_nohtml=1&Period=209901&_d=" + escaped(st), u);
    Check.equal("[BEGIN]\nDocument has been updated!\n[END]\n", u.body(), "update");
    Result gone = new Result();
    vw.api(h, "_a=u&_f=Statements&_nohtml=1&Period=209901&_d=nothing", gone);
    Check.isTrue(gone.body().contains("No documents meet the search criteria"),
        "update of an id that names no document: " + gone.body());
    Check.equal(5, search(vw, h, new HitFolder("Statements"), "account = '2002'").length,
        "the session is still logged on after the error page");
    Result nu = new Result();
    vw.api(h, "_a=u&_f=Statements&_nohtml=1&Nothing=1&_d=" + escaped(st), nu);
    Check.isTrue(nu.body().contains("No mappings exist for the specified folder fields"),
        "update of no mapped field: " + nu.body());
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
    apiDocuments(vw, h);
    vw.apiLogoff(h, new Result());
    vw.apiTerminate(h);
    Check.equal(0, vw.terminate(), "terminate");
    Check.exit();
  }
}
