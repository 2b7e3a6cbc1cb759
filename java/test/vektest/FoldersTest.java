package vektest;

import com.zel.vumo.xq.VekWebInterface;
import com.zel.vumo.xq.XQCriteria;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Folders and searches on the sample archive, with the code page of args[0] configured: the
 * folder list with and without a name pattern, the description of an opened folder, searches
 * with SQL and with criteria along both delivery paths, the document ids of the hits, texts
 * outside ASCII both ways, and a cancel from a second thread while a search runs.
 */
public class FoldersTest {
  static final int EQ = 0x1;
  static final int LIKE = 0x100;
  static final int BETWEEN = 0x400;
  /** The operators every field of the sample folders permits, in ascending bit order. */
  static final int[] SAMPLE_OPS = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x100, 0x400};

  static List<String> docIds(HitFolder f) {
    List<String> ids = new ArrayList<>();
    for (HitFolder.Hit h : f.hits) ids.add(h.docId);
    return ids;
  }

  static List<String> column(HitFolder f, int i) {
    List<String> v = new ArrayList<>();
    for (HitFolder.Hit h : f.hits) v.add(h.values[i]);
    return v;
  }

  static boolean served;

  static int logon(VekWebInterface vw) {
    return served ? ApiSite.logonServed(vw) : ApiSite.logon(vw);
  }

  static void folderList(VekWebInterface vw) {
    int h = logon(vw);
    Server all = new Server();
    Result r = new Result();
    Check.equal(0, vw.apiGetFolders(h, all, null, r), "apiGetFolders");
    Check.equal(
        List.of(
            "addFolder Akten M\u00fcller & S\u00f6hne | Kundenakten f\u00fcr Gr\u00f6\u00dfenordnung",
            "addFolder Claims | ",
            "addFolder Letters | Correspondence with customers",
            "addFolder Policies | Insurance policies with their terms",
            "addFolder Probe \"q' <i id=p></script> | Probe <b>bold</b> & \"quoted\" "
                + "</script><script>window.pwn=1</script>",
            "addFolder Statements | Monthly account statements"),
        // The Hebrew letters' folder is laid only where the build has ICU to make their bytes.
        all.calls.lines().stream()
            .filter(l -> !l.equals(
                "addFolder Hebrew | Hebrew letters in code pages 1255 and 424"))
            .toList(),
        "every folder with its description");
    Check.equal(List.of(), r.calls.lines(), "a folder list reports nothing");

    // A name pattern outside ASCII: only the folder it matches.
    Server some = new Server();
    Check.equal(0, vw.apiGetFolders(h, some, "Akten M\u00fcller%", r), "apiGetFolders pattern");
    Check.equal(
        List.of("addFolder Akten M\u00fcller & S\u00f6hne | Kundenakten f\u00fcr Gr\u00f6\u00dfenordnung"),
        some.calls.lines(),
        "the folders of a name pattern");
    vw.apiLogoff(h, r);
    vw.apiTerminate(h);

    // Not logged on: message 513.
    int fresh = vw.apiInitialize();
    Result nr = new Result();
    Check.equal(1, vw.apiGetFolders(fresh, new Server(), null, nr), "apiGetFolders not logged on");
    Check.equal(2176, nr.rc, "not logged on: no folders (2176)");
    Check.equal("The user specified does not have access to any folders", nr.msg, "2176 text");
    vw.apiTerminate(fresh);
  }

  static void openFolder(VekWebInterface vw, int h) {
    Folder f = new Folder("Letters");
    Result r = new Result();
    Check.equal(0, vw.apiOpenFolder(h, f, r), "apiOpenFolder Letters " + r.calls.lines());
    Check.equal(
        List.of(
            "getName",
            "addApplGroup Letters",
            "setDisplayOrder [Customer, Sent]",
            "addCriteria Customer",
            "addCriteria Sent",
            "setFolderSortOrder [] [] []"),
        f.calls.lines(),
        "the folder's description in order");
    record Want(String name, int op, char sub, String db) {}
    for (Want w :
        new Want[] {new Want("Customer", LIKE, 'S', "customer"), new Want("Sent", EQ, 'I', "sent")}) {
      XQCriteria c = f.criteria.get(w.name);
      String what = "criterion " + w.name;
      Check.isTrue(Arrays.equals(SAMPLE_OPS, c.getValidOperands()),
          what + " operands in bit order: " + Arrays.toString(c.getValidOperands()));
      Check.equal(w.op, c.getOperand(), what + " default operator");
      Check.equal('N', c.getType(), what + " type");
      Check.equal(w.sub, c.getSubType(), what + " field type");
      Check.equal('B', c.getFieldQualifier(), what + " qualifier");
      // A normal criterion without a default: one empty value; no formats for qualifier B.
      Check.equal(List.of(""), Arrays.asList(c.getSearchValues()), what + " default value");
      Check.equal(null, c.getDefaultFmt(), what + " no default format");
      Check.equal(0, c.getValidValues().length, what + " no valid values");
      Check.equal(1, c.getDBFieldMappings().size(), what + " one mapping per group");
      Check.equal(List.of("Letters", w.db, ""), Arrays.asList(c.getDBFieldMappings().get(0)),
          what + " mapping");
    }

    // Outside ASCII: the folder, its group and its criteria names.
    Folder k = new Folder("Akten M\u00fcller & S\u00f6hne");
    Check.equal(0, vw.apiOpenFolder(h, k, r), "apiOpenFolder Akten");
    Check.equal("setDisplayOrder [Kundenname, Stra\u00dfe und Ort]", k.calls.lines().get(2),
        "display names outside ASCII");
    Check.isTrue(k.criteria.containsKey("Stra\u00dfe und Ort"), "criterion outside ASCII");

    // A criterion over a field with choices: its type and the choices' texts, as they are.
    Folder probe = new Folder("Probe \"q' <i id=p></script>");
    Check.equal(0, vw.apiOpenFolder(h, probe, r), "apiOpenFolder Probe");
    XQCriteria status = probe.criteria.get("Status</script><script>window.pwn=1</script>");
    Check.isTrue(status != null, "the choice criterion " + probe.criteria.keySet());
    if (status != null) {
      Check.equal('C', status.getType(), "a choice criterion");
      Check.equal(List.of("<i id=p>open</i>", "\"';window.pwn=1;//"),
          Arrays.asList(status.getValidValues()), "its choices, as they are");
    }

    // A folder the session cannot open: the return record of the open.
    Result bad = new Result();
    Check.equal(1, vw.apiOpenFolder(h, new Folder("No such folder"), bad), "unknown folder");
    Check.isTrue(bad.rc != Integer.MIN_VALUE && bad.msg != null, "unknown folder reported");
    // Handle 0: the invalid session.
    Result inv = new Result();
    Check.equal(1, vw.apiOpenFolder(0, new Folder("Letters"), inv), "apiOpenFolder handle 0");
    Check.equal(2085, inv.rc, "handle 0 is an invalid session");
    // Never logged on: return code 0 and no message.
    int fresh = vw.apiInitialize();
    Result nl = new Result();
    Check.equal(1, vw.apiOpenFolder(fresh, new Folder("Letters"), nl), "open not logged on");
    Check.equal(List.of("setRc 0"), nl.calls.lines(), "not logged on: rc 0, no message");
    vw.apiTerminate(fresh);
  }

  static void searches(VekWebInterface vw, int h) {
    List<String> periods = List.of("202601", "202602", "202603", "202604", "202605");

    HitFolder sql = new HitFolder("Statements");
    Result r = new Result();
    Check.equal(0, vw.apiSearchWithSQL(h, sql, "account = '2002'", null, null, null, null, r),
        "apiSearchWithSQL " + r.calls.lines());
    Check.equal(List.of(), r.calls.lines(), "a search that ends reports nothing");
    Check.equal(periods, column(sql, 1), "SQL hits and their display values");
    for (HitFolder.Hit hit : sql.hits) {
      Check.equal('L', hit.type, "line data type letter");
      Check.equal("2002", hit.values[0], "first display value");
    }
    Check.equal(-1, vw.apiSearchWithSQL(h, sql, null, null, null, null, null, r), "null sql");
    Check.equal(List.of(), r.calls.lines(), "null sql touches nothing");

    // Document ids: the hits in list order, none beyond the count.
    for (int i = 1; i <= 5; i++)
      Check.equal(sql.hits.get(i - 1).docId, vw.apiGetDocId(h, sql, i, r), "apiGetDocId " + i);
    Check.equal(null, vw.apiGetDocId(h, sql, 6, r), "apiGetDocId one above the count");
    Check.equal(null, vw.apiGetDocId(h, sql, 0, r), "apiGetDocId 0");

    // Criteria, with and without the callback: the same hits.
    for (boolean callback : new boolean[] {true, false}) {
      HitFolder c = new HitFolder("Statements");
      Check.equal(0, vw.apiOpenFolder(h, c, r), "open for criteria");
      c.criteria.get("Account").setOperand(EQ);
      c.criteria.get("Account").setSearchValue("2002");
      c.xqCallback = callback;
      c.reset();
      Check.equal(0, vw.apiSearchWithCriteria(h, c, r), "apiSearchWithCriteria " + callback);
      Check.equal(docIds(sql), docIds(c), "criteria hits, callback " + callback);
    }

    // No criteria objects at all: each criterion is searched with its defaults, as one without
    // values; the sample folders have none, so the search has no values (2114).
    HitFolder bare = new HitFolder("Statements");
    Result br = new Result();
    Check.equal(1, vw.apiSearchWithCriteria(h, bare, br), "criteria without objects");
    Check.equal(2114, br.rc, "without objects and defaults: no values " + br.calls.lines());
    Check.equal(List.of("getName", "getCriteria Account", "getCriteria Period"),
        bare.calls.lines(), "each criterion asked for by name, in query order");

    // Between two values; sorted descending by the period.
    HitFolder b = new HitFolder("Statements");
    vw.apiOpenFolder(h, b, r);
    XQCriteria period = b.criteria.get("Period");
    period.setOperand(BETWEEN);
    period.setSearchValues("202602", "202604");
    period.setSortOrder(1);
    period.setAscending(false);
    b.sortEnabled = true;
    b.xqCallback = false;
    b.reset();
    Check.equal(0, vw.apiSearchWithCriteria(h, b, r), "between " + r.calls.lines());
    Check.equal(List.of("202604", "202603", "202602"), column(b, 1), "between, sorted descending");

    // OR joins the criteria: the statements of account 2002 and every statement of 202601.
    HitFolder or = new HitFolder("Statements");
    vw.apiOpenFolder(h, or, r);
    or.criteria.get("Account").setOperand(EQ);
    or.criteria.get("Account").setSearchValue("2002");
    or.criteria.get("Period").setOperand(EQ);
    or.criteria.get("Period").setSearchValue("202601");
    or.orSearchCriteria = true;
    or.reset();
    Check.equal(0, vw.apiSearchWithCriteria(h, or, r), "OR search " + r.calls.lines());
    Check.isTrue(column(or, 0).contains("1001") && column(or, 0).contains("2002")
        && or.hits.size() > 5, "OR search: " + column(or, 0) + " " + column(or, 1));

    // A HitCallback that answers false stops the search after its hit.
    HitFolder stop = new HitFolder("Statements");
    stop.goOn = false;
    Check.equal(0, vw.apiSearchWithSQL(h, stop, "account = '2002'", null, null, null, null, r),
        "stopped search");
    Check.equal(1, stop.hits.size(), "a false answer stops the search");

    // Values outside ASCII, both ways.
    HitFolder k = new HitFolder("Akten M\u00fcller & S\u00f6hne");
    Check.equal(0, vw.apiSearchWithSQL(h, k, "kunde = 'J\u00fcrgen Wei\u00df'", null, null, null,
        null, r), "search outside ASCII " + r.calls.lines());
    Check.equal(1, k.hits.size(), "one hit outside ASCII");
    if (k.hits.size() == 1)
      Check.equal(List.of("J\u00fcrgen Wei\u00df", "M\u00fcnchen"), Arrays.asList(k.hits.get(0).values),
          "values outside ASCII");

    // cancel from a second thread while HitCallback waits for it: the search ends there.
    HitFolder c = new HitFolder("Statements");
    c.hookAt = 1;
    c.hook =
        () -> {
          Thread t = new Thread(() -> vw.cancel(h));
          t.start();
          try {
            t.join();
          } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
          }
        };
    Result cr = new Result();
    Check.equal(0, vw.apiSearchWithSQL(h, c, "account = '2002'", null, null, null, null, cr),
        "cancelled search");
    Check.isTrue(c.hits.size() < 5, "a cancel ends the search: " + c.hits.size() + " hits");
    Check.equal(List.of(), cr.calls.lines(), "a cancel below the limit reports nothing");

    vw.apiCloseFolder(h, sql);
  }

  public static void main(String[] args) throws Exception {
    VekWebInterface vw = new VekWebInterface();
    Check.equal(0, vw.initialize(ApiSite.config(args[0], null), 0), "initialize");
    served = args.length > 1 && args[1].equals("served");
    folderList(vw);
    int h = logon(vw);
    openFolder(vw, h);
    searches(vw, h);
    vw.apiLogoff(h, new Result());
    vw.apiTerminate(h);
    Check.equal(0, vw.terminate(), "terminate");
    Check.exit();
  }
}
