package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.io.File;

/**
 * After apiInitialize no request of the process keeps documents in the cache, though the
 * site's vekweb.ini asks for document caching: a main retrieval leaves no document file in
 * the cache directory (only the logon's state files).
 */
public class CacheTest {
  static boolean documentFile(String name) {
    for (String ext : new String[] {".doc", ".idoc", ".asc", ".idx", ".res"})
      if (name.endsWith(ext)) return true;
    return false;
  }

  public static void main(String[] args) throws Exception {
    VekWebInterface vw = new VekWebInterface();
    Check.equal(0, vw.initialize(Site.cfg(), 0), "initialize");
    int h = vw.apiInitialize();
    Check.isTrue(h != 0, "a session");
    String who = "&_s=archive&_u=" + Site.user() + "&_p=" + Site.password();
    Result logon = new Result();
    vw.main("_a=l" + who, "/cgi-bin/vekweb", null, null, logon);
    Check.isTrue(logon.body().contains("Select a folder:"), "logon: " + logon.body());
    Result doc = new Result();
    vw.main("_a=r" + who + "&_f=Claims&_id=1", "/cgi-bin/vekweb", null, null, doc);
    Check.isTrue(!doc.headers.isEmpty(), "the retrieval is answered");
    String[] names = new File(System.getProperty("vek.cache")).list();
    Check.isTrue(names != null, "the cache directory");
    for (String n : names) Check.isTrue(!documentFile(n), "no document file in the cache: " + n);
    vw.apiTerminate(h);
    Check.equal(0, vw.terminate(), "terminate");
    Check.exit();
  }
}
