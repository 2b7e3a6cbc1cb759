package vektest;

import com.zel.vumo.xq.VekWebInterface;
import com.zel.vumo.xq.XQCriteria;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

/**
 * The criteria objects apiOpenFolder makes for the sample folder "Policies", compared with its
 * definition as the manifest records it: one criterion of each kind (text, date, date-time,
 * text search, note text, note colour, segment), their types, operators, qualifiers, defaults
 * (the date-time's a range), date formats, widths and segment texts, their field mappings, and
 * the folder's sort order. Then a
 * criteria search that takes every default finds the one document the defaults name. With the
 * code page of args[0]; args[1] "served" goes through the serving program.
 */
public class CriteriaTest {
  static final int EQ = 0x1;
  static final int BETWEEN = 0x400;
  static final int NOT_BETWEEN = 0x800;
  static final String FOLDER = "Policies";

  static Map<String, Object> folderOfManifest() throws Exception {
    String text = Files.readString(
        Path.of(System.getProperty("vek.archive"), "sample.json"), StandardCharsets.UTF_8);
    for (Object f : Json.array(Json.object(Json.parse(text)).get("folders"))) {
      if (FOLDER.equals(Json.object(f).get("name")))
        return Json.object(f);
    }
    throw new IllegalStateException("the manifest has no folder " + FOLDER);
  }

  static String text(Map<String, Object> m, String key) {
    return (String) m.get(key);
  }

  static int number(Map<String, Object> m, String key) {
    return ((Double) m.get(key)).intValue();
  }

  static boolean isDateQual(char q) {
    return q == 'C' || q == 'D' || q == 'T' || q == 'Z';
  }

  /** Midnight of a day in a date format of the sample's kind (%d %m %Y %y %H %M %S). */
  static String formatted(String fmt, int year, int month, int day) {
    StringBuilder sb = new StringBuilder();
    for (int i = 0; i < fmt.length(); i++) {
      char ch = fmt.charAt(i);
      if (ch != '%' || i + 1 == fmt.length()) {
        sb.append(ch);
        continue;
      }
      char spec = fmt.charAt(++i);
      switch (spec) {
        case 'd' -> sb.append(String.format("%02d", day));
        case 'm' -> sb.append(String.format("%02d", month));
        case 'Y' -> sb.append(String.format("%04d", year));
        case 'y' -> sb.append(String.format("%02d", year % 100));
        case 'H', 'M', 'S' -> sb.append("00");
        default -> throw new IllegalArgumentException("a format the test does not know: " + fmt);
      }
    }
    return sb.toString();
  }

  /** The criterion type a folder field of this type makes (a field without choices). */
  static char criterionType(char fieldType) {
    return switch (fieldType) {
      case 'A' -> 'A';
      case 'C' -> 'Z';
      case 'R' -> 'S';
      case 'T' -> 'T';
      default -> 'N';
    };
  }

  static boolean isRange(int op) {
    return (op & (BETWEEN | NOT_BETWEEN)) != 0;
  }

  /** The operator bits of `ops`, in ascending bit order. */
  static int[] bits(int ops) {
    List<Integer> out = new ArrayList<>();
    for (int bit = 0x1; bit <= 0x800; bit <<= 1)
      if ((ops & bit) != 0) out.add(bit);
    return out.stream().mapToInt(Integer::intValue).toArray();
  }

  static void criteria(XQCriteria c, Map<String, Object> def, String group, List<Object> segs) {
    String what = "criterion " + c.getName();
    char fieldType = text(def, "type").charAt(0);
    char qual = text(def, "qual").charAt(0);
    char type = criterionType(fieldType);
    Check.equal(type, c.getType(), what + " type");
    Check.equal(fieldType, c.getSubType(), what + " field type");
    Check.equal(qual, c.getFieldQualifier(), what + " qualifier");

    // The low bits of the field's settings mask; a segment field always has a default.
    int mask = number(def, "mask") | (fieldType == 'R' ? 0x2 : 0);
    Check.isTrue(Arrays.equals(new int[] {mask & 1, mask & 2, mask & 4}, c.getFieldIdMask()),
        what + " field id mask " + Arrays.toString(c.getFieldIdMask()));

    // Segments, choices and note colours offer equal alone; the others what the field permits.
    boolean equalOnly = type == 'S' || type == 'C' || type == 'Z';
    int[] ops = equalOnly ? new int[] {EQ} : bits(number(def, "ops"));
    Check.isTrue(Arrays.equals(ops, c.getValidOperands()),
        what + " operands " + Arrays.toString(c.getValidOperands()));
    Check.equal(equalOnly ? EQ : number(def, "def_op"), c.getOperand(), what + " default operator");

    // The default as the definition holds it, both ends of a default range; a segment
    // criterion offers its segments instead.
    List<String> values = type == 'S' ? List.of()
        : type == 'N' && isRange(number(def, "def_op"))
        ? List.of(text(def, "default"), text(def, "default2"))
        : List.of(text(def, "default"));
    Check.equal(values, Arrays.asList(c.getSearchValues()), what + " default value");
    List<Object> valid = type == 'S' ? segs : List.of();
    Check.equal(valid, Arrays.asList((Object[]) c.getValidValues()), what + " valid values");

    // A date field's formats, each with the field's qualifier.
    boolean dated = type == 'N' && isDateQual(qual);
    String defFmt = dated ? text(def, "def_fmt") : null;
    String dsplFmt = dated ? text(def, "dspl_fmt") : null;
    Check.equal(defFmt, c.getDefaultFmt(), what + " default format");
    Check.equal(dsplFmt, c.getDisplayFmt(), what + " display format");
    Check.equal(dated ? qual : '\0', c.getDefaultFmtQual(), what + " default format qualifier");
    Check.equal(dated ? qual : '\0', c.getDisplayFmtQual(), what + " display format qualifier");

    // Entry widths fixed by the kind: text search, notes and dates 254 characters; a segment 17.
    if (type != 'N' || dated)
      Check.equal(type == 'S' ? 17 : 254, c.getMaxEntryChars(), what + " entry width");
    // Display widths: a segment 17, text search and notes none; a date the longer of two
    // sample days (1992-09-30 and 1994-12-31) in its display format.
    if (type != 'N')
      Check.equal(type == 'S' ? 17 : 0, c.getMaxDisplayChars(), what + " display width");
    if (dated)
      Check.equal(Math.max(formatted(dsplFmt, 1992, 9, 30).length(),
                      formatted(dsplFmt, 1994, 12, 31).length()),
          c.getMaxDisplayChars(), what + " display width");

    Check.equal(1, c.getDBFieldMappings().size(), what + " one mapping per group");
    if (c.getDBFieldMappings().size() == 1)
      Check.equal(List.of(group, text(def, "db"), ""),
          Arrays.asList(c.getDBFieldMappings().get(0)), what + " mapping");
  }

  public static void main(String[] args) throws Exception {
    VekWebInterface vw = new VekWebInterface();
    Check.equal(0, vw.initialize(ApiSite.config(args[0], null), 0), "initialize");
    boolean served = args.length > 1 && args[1].equals("served");
    int h = served ? ApiSite.logonServed(vw) : ApiSite.logon(vw);

    Map<String, Object> manifest = folderOfManifest();
    List<Object> defs = Json.array(manifest.get("criteria"));
    List<Object> segs = Json.array(manifest.get("segment_texts"));
    String group = text(manifest, "group");
    Check.equal(List.of(), Json.array(manifest.get("choices")), "the folder has no choices");

    Folder f = new Folder(FOLDER);
    Result r = new Result();
    Check.equal(0, vw.apiOpenFolder(h, f, r), "apiOpenFolder " + r.calls.lines());

    // Every field is a query criterion and a hit-list column, in field order; the sort keys
    // by their positions, "true" for ascending.
    List<String> names = new ArrayList<>();
    int keys = 0;
    for (Object o : defs) {
      Map<String, Object> d = Json.object(o);
      names.add(text(d, "name"));
      if (number(d, "sort") > 0) keys++;
    }
    Check.equal(2, keys, "the definition sorts by two fields");
    String[] sortNames = new String[keys];
    String[] positions = new String[keys];
    String[] directions = new String[keys];
    for (Object o : defs) {
      Map<String, Object> d = Json.object(o);
      int p = number(d, "sort");
      if (p == 0) continue;
      sortNames[p - 1] = text(d, "name");
      positions[p - 1] = Integer.toString(p);
      directions[p - 1] = text(d, "sort_type").equals("A") ? "true" : "false";
    }
    List<String> want = new ArrayList<>();
    want.add("getName");
    want.add("addApplGroup " + group);
    want.add("setDisplayOrder " + names);
    for (String n : names) want.add("addCriteria " + n);
    want.add("setFolderSortOrder " + Arrays.toString(sortNames) + " " + Arrays.toString(positions)
        + " " + Arrays.toString(directions));
    Check.equal(want, f.calls.lines(), "the folder's description in order");

    for (Object o : defs) {
      Map<String, Object> d = Json.object(o);
      XQCriteria c = f.criteria.get(text(d, "name"));
      Check.isTrue(c != null, "a criteria object for " + text(d, "name"));
      if (c != null)
        criteria(c, d, group, segs);
    }

    // Every criterion left at its default: the document whose start and change the defaults
    // name, its dates in their display formats.
    HitFolder s = new HitFolder(FOLDER);
    Check.equal(0, vw.apiOpenFolder(h, s, r), "open for the search");
    s.xqCallback = false;
    s.reset();
    Result sr = new Result();
    Check.equal(0, vw.apiSearchWithCriteria(h, s, sr), "search with defaults " + sr.calls.lines());
    List<List<String>> hits = new ArrayList<>();
    for (HitFolder.Hit hit : s.hits) hits.add(Arrays.asList(hit.values));
    List<List<String>> found = new ArrayList<>();
    for (Object o : Json.array(manifest.get("documents"))) {
      Map<String, Object> doc = Json.object(o);
      List<Object> stored = Json.array(doc.get("values"));
      boolean named = true;
      for (int i = 0; i < defs.size(); i++) {
        Map<String, Object> d = Json.object(defs.get(i));
        if (text(d, "type").equals("T")) continue;  // no group field holds the text
        String def = text(d, "default");
        String value = (String) stored.get(i);
        if (def.isEmpty()) continue;
        // A default range names the values between its ends (texts of one date format).
        if (isRange(number(d, "def_op"))
            ? value.compareTo(def) < 0 || value.compareTo(text(d, "default2")) > 0
            : !def.equals(value))
          named = false;
      }
      if (named) {
        List<String> shown = new ArrayList<>();
        for (Object v : Json.array(doc.get("shown"))) shown.add((String) v);
        found.add(shown);
      }
    }
    Check.equal(1, found.size(), "the defaults name one document");
    Check.equal(found, hits, "the hits of the defaults and their values");

    vw.apiCloseFolder(h, f);
    vw.apiLogoff(h, new Result());
    vw.apiTerminate(h);
    Check.equal(0, vw.terminate(), "terminate");
    Check.exit();
  }
}
