package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * After apiInitialize no request of the process keeps documents in the cache, though the
 * site's vekweb.ini asks for document caching: a main retrieval of a sample document answers
 * with the document and leaves no document file in the cache directory, while the same
 * retrieval by the CGI program on the same site writes one.
 */
public class CacheTest {
  static final String SCRIPT = "/cgi-bin/vekweb";

  static boolean documentFile(String name) {
    for (String ext : new String[] {".doc", ".idoc", ".asc", ".idx", ".res"})
      if (name.endsWith(ext))
        return true;
    return false;
  }

  static List<String> documentFiles() {
    String[] names = new File(System.getProperty("vek.cache")).list();
    Check.isTrue(names != null, "the cache directory");
    List<String> found = new ArrayList<>();
    if (names != null)
      for (String n : names)
        if (documentFile(n))
          found.add(n);
    return found;
  }

  /** The manifest's file and type of the document of the Claims folder with this claim. */
  static String[] manifestEntry(String claim) throws Exception {
    String json = Files.readString(
        Path.of(System.getProperty("vek.archive"), "sample.json"), StandardCharsets.UTF_8);
    Matcher m =
        Pattern
            .compile("\\{\"file\": \"([^\"]+)\", \"type\": \"(.)\", \"application\": \"[^\"]*\","
                + " \"size\": \\d+, \"values\": \\[\"" + Pattern.quote(claim) + "\"\\]")
            .matcher(json);
    Check.isTrue(m.find(), "the manifest names claim " + claim);
    return new String[] {m.group(1), m.group(2)};
  }

  /** Every byte but letters and digits as a %XX escape of its UTF-8 form. */
  static String escape(String text) {
    StringBuilder sb = new StringBuilder();
    for (byte b : text.getBytes(StandardCharsets.UTF_8)) {
      int c = b & 0xff;
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        sb.append((char) c);
      else
        sb.append(String.format("%%%02X", c));
    }
    return sb.toString();
  }

  static String contentType(List<String[]> headers) {
    for (String[] h : headers)
      if (h[0].equalsIgnoreCase("Content-type"))
        return h[1];
    return null;
  }

  public static void main(String[] args) throws Exception {
    // Without the site asking for document caching the contrast below would prove nothing.
    String ini = Files.readString(Path.of(Site.cfg(), "vekweb.ini"), StandardCharsets.UTF_8);
    Check.isTrue(ini.contains("\nCacheDocs=1\n"), "the site caches documents");

    String[] entry = manifestEntry("C-100");
    Check.equal("G", entry[1], "the claim is a GIF image");
    byte[] sample = Files.readAllBytes(Path.of(System.getProperty("vek.archive"), entry[0]));

    VekWebInterface vw = new VekWebInterface();
    Check.equal(0, vw.initialize(Site.cfg(), 0), "initialize");
    int h = ApiSite.logon(vw);
    Check.isTrue(h != 0, "a session");

    // The document id of the claim, as the api search hands it over.
    HitFolder claims = new HitFolder("Claims");
    Result sr = new Result();
    Check.equal(0, vw.apiSearchWithSQL(h, claims, "claim = 'C-100'", null, null, null, null, sr),
        "search " + sr.calls.lines());
    Check.equal(1, claims.hits.size(), "one hit for claim C-100");
    String docid = claims.hits.isEmpty() ? "" : claims.hits.get(0).docId;
    Check.equal(List.of(), documentFiles(), "no document file before the retrieval");

    String query = "_a=r&_s=archive&_u=" + Site.user() + "&_p=" + Site.password()
        + "&_f=Claims&_d=" + escape(docid);
    Result doc = new Result();
    vw.main(query, SCRIPT, null, null, doc);
    Check.equal("image/gif", contentType(doc.headers), "main answers with the image");
    Check.isTrue(doc.data != null && Arrays.equals(sample, doc.data), "main: the document's bytes");
    Check.equal(List.of(), documentFiles(), "no document file after main's retrieval");

    // The CGI program, a process without api sessions, keeps the same document in the cache.
    Cgi cgi = Cgi.get(query, SCRIPT, null, null);
    Check.isTrue(
        cgi.headers.contains("Content-type: image/gif"), "the CGI program answers with the image");
    Check.isTrue(Arrays.equals(sample, cgi.body), "the CGI program: the document's bytes");
    List<String> cached = documentFiles();
    String docFile = null;
    for (String n : cached)
      if (n.endsWith(".doc"))
        docFile = n;
    Check.isTrue(docFile != null, "the CGI program writes the document file: " + cached);
    if (docFile != null) {
      Check.isTrue(docFile.startsWith("archive0_" + Site.user() + "_"),
          "the file names the server, its port and the user: " + docFile);
      Check.isTrue(Arrays.equals(sample,
                       Files.readAllBytes(Path.of(System.getProperty("vek.cache"), docFile))),
          "the document file holds the document");
    }

    vw.apiLogoff(h, new Result());
    vw.apiTerminate(h);
    Check.equal(0, vw.terminate(), "terminate");
    Check.exit();
  }
}
