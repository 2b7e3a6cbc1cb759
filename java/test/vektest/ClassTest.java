package vektest;

import com.zel.vumo.xq.VekWebInterface;
import com.zel.vumo.xq.XQCriteria;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.HashSet;
import java.util.Set;

/**
 * The Java surface the natives bind to: 28 instance natives of VekWebInterface, none
 * overloaded, and every member the natives look up, with its JNI type string.
 */
public class ClassTest {
  static String descriptor(Class<?> c) {
    if (c == int.class) return "I";
    if (c == char.class) return "C";
    if (c == boolean.class) return "Z";
    if (c == byte.class) return "B";
    if (c == void.class) return "V";
    if (c.isArray()) return "[" + descriptor(c.getComponentType());
    return "L" + c.getName().replace('.', '/') + ";";
  }

  static String descriptor(Method m) {
    StringBuilder b = new StringBuilder("(");
    for (Class<?> p : m.getParameterTypes()) b.append(descriptor(p));
    return b.append(')').append(descriptor(m.getReturnType())).toString();
  }

  static void member(Class<?> c, String name, String signature) {
    boolean found = false;
    for (Method m : c.getMethods())
      if (m.getName().equals(name) && descriptor(m).equals(signature)) found = true;
    Check.isTrue(found, c.getSimpleName() + "." + name + " " + signature);
  }

  public static void main(String[] args) throws Exception {
    Set<String> names = new HashSet<>();
    int natives = 0;
    for (Method m : VekWebInterface.class.getDeclaredMethods()) {
      if (!Modifier.isNative(m.getModifiers())) continue;
      natives++;
      Check.isTrue(!Modifier.isStatic(m.getModifiers()), m.getName() + " is an instance method");
      Check.isTrue(names.add(m.getName()), m.getName() + " is not overloaded");
    }
    Check.equal(28, natives, "natives");

    String s = "Ljava/lang/String;";
    String c = "Lcom/zel/vumo/xq/XQCriteria;";
    Object[][] table = {
      {Result.class, "setRc", "(I)V"},
      {Result.class, "setMsg", "(" + s + ")V"},
      {Result.class, "setHttpHeader", "(" + s + s + ")V"},
      {Result.class, "setData", "([B)V"},
      {Server.class, "addFolder", "(" + s + s + ")V"},
      {Server.class, "addPrinter", "(" + s + ")V"},
      {Folder.class, "getName", "()" + s},
      {Folder.class, "setDisplayOrder", "([" + s + ")V"},
      {Folder.class, "setFolderSortOrder", "([" + s + "[" + s + "[" + s + ")V"},
      {Folder.class, "addApplGroup", "(" + s + ")V"},
      {Folder.class, "addCriteria", "(" + c + ")V"},
      {Folder.class, "getCriteria", "(" + s + ")" + c},
      {Folder.class, "isSortEnabled", "()Z"},
      {Folder.class, "hasXQCallback", "()Z"},
      {Folder.class, "getOrSearchCriteria", "()Z"},
      {Folder.class, "HitCallback", "(" + s + "CI[" + s + ")Z"},
      {Folder.class, "HitHandleCallback", "(III)V"},
      {Folder.class, "DataCallback", "([B)Z"},
      {Folder.class, "setDocidInfo", "(CI[" + s + ")V"},
      {XQCriteria.class, "setValidOperands", "([I)V"},
      {XQCriteria.class, "setOperand", "(I)V"},
      {XQCriteria.class, "setMaxEntryChars", "(I)V"},
      {XQCriteria.class, "setMaxDisplayChars", "(I)V"},
      {XQCriteria.class, "setType", "(C)V"},
      {XQCriteria.class, "setSubType", "(C)V"},
      {XQCriteria.class, "setFieldQualifier", "(C)V"},
      {XQCriteria.class, "setDisplayFmtQual", "(C)V"},
      {XQCriteria.class, "setDefaultFmtQual", "(C)V"},
      {XQCriteria.class, "setDisplayFmt", "(" + s + ")V"},
      {XQCriteria.class, "setDefaultFmt", "(" + s + ")V"},
      {XQCriteria.class, "setSearchValue", "(" + s + ")V"},
      {XQCriteria.class, "setSearchValues", "(" + s + s + ")V"},
      {XQCriteria.class, "setValidValues", "([" + s + ")V"},
      {XQCriteria.class, "setFieldIdMask", "(III)V"},
      {XQCriteria.class, "addDBFieldMapping", "(" + s + s + s + ")V"},
      {XQCriteria.class, "getName", "()" + s},
      {XQCriteria.class, "getOperand", "()I"},
      {XQCriteria.class, "getSortOrder", "()I"},
      {XQCriteria.class, "getAscending", "()Z"},
      {XQCriteria.class, "getSearchValues", "()[" + s},
    };
    for (Object[] row : table) member((Class<?>) row[0], (String) row[1], (String) row[2]);
    Check.equal(byte[].class, Result.class.getField("data").getType(), "Result.data [B");
    Check.isTrue(XQCriteria.class.getConstructor(String.class) != null, "XQCriteria(String)");
    Check.exit();
  }
}
