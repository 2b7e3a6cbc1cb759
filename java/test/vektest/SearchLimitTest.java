package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

/**
 * The hit limit (MaxHits=3) against five matching statements: the SQL search stops at the
 * limit and says so with message 461 (2124); a criteria search with the callback stops there
 * too and counts as a plain success; without the callback at most the limit is delivered.
 * The folder's own hit limit (2, below the configured one) ends the search with hits in the list:
 * a success, whose hits still reach HitCallback when the folder has no XQ callback.
 */
public class SearchLimitTest {
  /** Gives the folder `fid` of the laid archive a hit limit of its own, for every entry. */
  static void folderHitLimit(String name, int fid, int hits) throws Exception {
    Path file = Paths.get(ApiSite.archive(), "table", "folperms.tbl");
    String text = new String(Files.readAllBytes(file), StandardCharsets.ISO_8859_1);
    StringBuilder out = new StringBuilder();
    boolean in = false;
    int changed = 0;
    for (String line : text.split("(?<=\\n)")) {
      String bare = line.strip();
      if (bare.startsWith("[")) in = bare.endsWith("|" + fid + "]");
      if (in && bare.startsWith("HITS=")) {
        line = "HITS=" + hits + line.substring(line.indexOf(bare) + bare.length());
        ++changed;
      }
      out.append(line);
    }
    Check.isTrue(changed > 0, "the hit limit of " + name + " is laid: " + text);
    Files.write(file, out.toString().getBytes(StandardCharsets.ISO_8859_1));
  }

  public static void main(String[] args) throws Exception {
    VekWebInterface vw = new VekWebInterface();
    Check.equal(0, vw.initialize(ApiSite.config("819", "3"), 0), "initialize");
    int h = ApiSite.logon(vw);

    HitFolder sql = new HitFolder("Statements");
    Result r = new Result();
    Check.equal(0, vw.apiSearchWithSQL(h, sql, "account = '2002'", null, null, null, null, r),
        "SQL search at the limit");
    Check.equal(3, sql.hits.size(), "the SQL search stops at the limit");
    Check.equal(List.of("setRc 2124", "setMsg Only 3 documents can be listed for this folder"),
        r.calls.lines(), "the limit is reported");
    Check.equal(null, vw.apiGetDocId(h, sql, 4, r), "no fourth hit");

    for (boolean callback : new boolean[] {true, false}) {
      HitFolder c = new HitFolder("Statements");
      Result cr = new Result();
      vw.apiOpenFolder(h, c, cr);
      c.criteria.get("Account").setOperand(0x1);
      c.criteria.get("Account").setSearchValue("2002");
      c.xqCallback = callback;
      c.reset();
      cr = new Result();
      Check.equal(0, vw.apiSearchWithCriteria(h, c, cr), "criteria at the limit " + callback);
      Check.equal(3, c.hits.size(), "the limit, callback " + callback);
      Check.equal(List.of(), cr.calls.lines(), "hits at the limit: a success, callback " + callback);
    }
    vw.apiLogoff(h, r);
    vw.apiTerminate(h);

    folderHitLimit("Statements", 11, 2);
    int g = ApiSite.logon(vw);
    for (boolean callback : new boolean[] {true, false}) {
      HitFolder c = new HitFolder("Statements");
      Result cr = new Result();
      vw.apiOpenFolder(g, c, cr);
      c.criteria.get("Account").setOperand(0x1);
      c.criteria.get("Account").setSearchValue("2002");
      c.xqCallback = callback;
      c.reset();
      cr = new Result();
      Check.equal(0, vw.apiSearchWithCriteria(g, c, cr), "folder's limit " + callback);
      Check.equal(2, c.hits.size(), "the folder's limit reaches Java, callback " + callback);
      Check.equal(List.of(), cr.calls.lines(), "the folder's limit: a success, callback " + callback);
    }
    vw.apiLogoff(g, r);
    vw.apiTerminate(g);
    Check.equal(0, vw.terminate(), "terminate");
    Check.exit();
  }
}
