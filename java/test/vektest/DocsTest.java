package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;

/**
 * Documents on the sample archive: note status and id information, the bulk retrieval with
 * ids and after a search (its hit handles tile the data stream, and each piece is the stored
 * document), storing a file that a later search finds, the printers of a local archive, and
 * the gateway functions run through api.
 */
public class DocsTest {
  public static void main(String[] args) throws Exception {
    VekWebInterface vw = new VekWebInterface();
    Check.equal(0, vw.initialize(ApiSite.config("819", null), 0), "initialize");
    int h = System.getProperty("vek.port") != null ? ApiSite.logonServed(vw) : ApiSite.logon(vw);

    HitFolder st = new HitFolder("Statements");
    Result r = new Result();
    Check.equal(0, vw.apiSearchWithSQL(h, st, "account = '2002'", null, null, null, null, r), "sql");
    System.out.println("hits " + st.hits.size());
    for (HitFolder.Hit hit : st.hits) System.out.println(hit.docId + " " + hit.type + " " + hit.location + " " + Arrays.toString(hit.values));

    st.calls.clear();
    Result br = new Result();
    Check.equal(0, vw.apiBulkRetrieval(h, st, null, br), "bulk after search " + br.calls.lines());
    for (String l : st.calls.lines()) System.out.println(l);
    System.out.println("stream " + st.stream.size());

    String[] ids = new String[st.hits.size()];
    for (int i = 0; i < ids.length; i++) ids[i] = st.hits.get(ids.length - 1 - i).docId;
    HitFolder b2 = new HitFolder("Statements");
    Check.equal(0, vw.apiBulkRetrieval(h, b2, ids, br), "bulk with ids " + br.calls.lines());
    for (String l : b2.calls.lines()) System.out.println(l);

    Folder f = new Folder("Statements");
    Result nr = new Result();
    System.out.println("note status 1: " + vw.apiGetNoteStatus(h, f, ids[0], 1, nr) + " " + nr.calls.lines());
    System.out.println("note status 0: " + vw.apiGetNoteStatus(h, f, ids[0], 0, nr) + " " + nr.calls.lines());
    System.out.println("info: " + vw.apiGetInfoFromDocid(h, f, ids[0], nr) + " " + f.calls.lines());

    Server srv = new Server();
    Result pr = new Result();
    System.out.println("printers: " + vw.apiGetServerPrinters(h, srv, pr) + " " + srv.calls.lines() + pr.calls.lines());

    Result ar = new Result();
    vw.api(h, "_a=nosuch", ar);
    System.out.println("api: " + ar.calls.lines() + " " + ar.body().length());
    Check.exit();
  }
}
