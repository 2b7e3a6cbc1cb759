package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * Two AFP statements of the sample archive share one resource group. In one virtual machine
 * the plug-in view of the first fetches the group from the archive; the second, in a session
 * of its own, is served the same group although the archive's resource object is gone by
 * then: the group was fetched once.
 */
public class ResGroupTest {
  static final int STREAM_HEAD = 12;
  static final int DATA = 40;

  /** The resources and the document of a first-segment stream, each expanded as stored. */
  static byte[][] parts(Result r, String what) throws Exception {
    Check.isTrue(r.data != null && r.data.length > DATA, what + " retrieved " + r.calls.lines());
    if (r.data == null || r.data.length <= DATA) return new byte[][] {new byte[0], new byte[0]};
    byte[] d = r.data;
    char resComp = (char) d[STREAM_HEAD + 1];
    char docComp = (char) d[STREAM_HEAD + 2];
    int tocLen = DocsTest.be32(d, STREAM_HEAD + 3);
    int resLen = DocsTest.be32(d, STREAM_HEAD + 7);
    Check.isTrue(resLen > 0, what + ": resources in the stream");
    int at = DATA + tocLen;
    byte[] res = Arrays.copyOfRange(d, at, at + resLen);
    byte[] doc = Arrays.copyOfRange(d, at + resLen, d.length);
    return new byte[][] {expanded(res, resComp), expanded(doc, docComp)};
  }

  static byte[] expanded(byte[] data, char comp) throws Exception {
    return comp == 'O' ? DocsTest.inflate(data, 0) : data;
  }

  /** The archive's stored resource objects, wherever the run's installation keeps them. */
  static List<Path> resourceObjects() throws Exception {
    try (Stream<Path> all = Files.walk(Paths.get(System.getProperty("vek.top")))) {
      return all
          .filter(p -> Files.isRegularFile(p)
              && p.getParent().getFileName().toString().equals("RES"))
          .collect(Collectors.toList());
    }
  }

  public static void main(String[] args) throws Exception {
    VekWebInterface vw = new VekWebInterface();
    Check.equal(0, vw.initialize(ApiSite.config("819", null), 0), "initialize");
    byte[] resources = DocsTest.sample("statement-resources.afp");

    int first = ApiSite.logon(vw);
    String id1 = DocsTest.search(vw, first, new HitFolder("Statements"), "account = '1001'")[0];
    Result r1 = new Result();
    vw.api(first, "_a=r&_f=Statements&_afp=plugin&_d=" + DocsTest.escaped(id1), r1);
    byte[][] one = parts(r1, "statement 1001");
    Check.isTrue(Arrays.equals(resources, one[0]), "statement 1001 brings the resource group");
    Check.isTrue(Arrays.equals(DocsTest.sample("statement-1001.afp"), one[1]),
        "statement 1001 is the stored one");

    // From here on the archive could not give the group again.
    List<Path> objects = resourceObjects();
    Check.equal(1, objects.size(), "one resource object in the archive: " + objects);
    for (Path p : objects) Files.delete(p);

    int second = ApiSite.logon(vw);
    String id2 = DocsTest.search(vw, second, new HitFolder("Statements"), "account = '1002'")[0];
    Result r2 = new Result();
    vw.api(second, "_a=r&_f=Statements&_afp=plugin&_d=" + DocsTest.escaped(id2), r2);
    byte[][] two = parts(r2, "statement 1002");
    Check.isTrue(Arrays.equals(resources, two[0]), "statement 1002 brings the kept group");
    Check.isTrue(Arrays.equals(DocsTest.sample("statement-1002.afp"), two[1]),
        "statement 1002 is the stored one");

    Result r = new Result();
    vw.apiLogoff(second, r);
    vw.apiTerminate(second);
    vw.apiLogoff(first, r);
    vw.apiTerminate(first);
    Check.exit();
  }
}
