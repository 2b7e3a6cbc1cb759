package com.zel.vumo.xq;

/**
 * The web gateway of the archive inside a Java process: the process entries (one
 * {@code initialize} before everything, one {@code terminate} after), web requests run as the
 * CGI program runs them, and client sessions behind integer handles.
 *
 * <p>Results reach the caller's own objects: a result object with {@code setRc(int)},
 * {@code setMsg(String)}, {@code setHttpHeader(String, String)}, {@code setData(byte[])} and a
 * field {@code byte[] data}; a server object with {@code addFolder} and {@code addPrinter}; a
 * folder object with the folder members the natives look up by name. Their classes are the
 * caller's choice, so the parameters are plain objects.
 */
public class VekWebInterface {
  static {
    System.loadLibrary("vekjni");
  }

  // Process entries.
  public native int initialize(String config_dir, int code_page);

  public native int terminate();

  public native void main(
      String query_string,
      String script_name,
      String http_user_agent,
      String http_cookie,
      Object result);

  public native String encodeString(String str);

  public native String decodeString(String str);

  // Sessions, logon and results.
  public native int apiInitialize();

  public native void apiTerminate(int session);

  public native void apiSetAppName(int session, String appName);

  public native int apiLogon(
      int session,
      String server,
      String user,
      String password,
      int connect_type,
      int port,
      String local_dir,
      Object result);

  public native int apiLogoff(int session, Object result);

  public native int apiChgPwd(int session, String new_password, Object result);

  public native void apiSetSingleNodeLogin(int session, int snl);

  public native void cancel(int session);

  // Folders and searches.
  public native int apiGetFolders(int session, Object server, String criteria, Object result);

  public native int apiOpenFolder(int session, Object folder, Object result);

  public native int apiSearchWithSQL(
      int session,
      Object folder,
      String sql,
      String date1,
      String date2,
      String dateFmt,
      String appl_grp,
      Object result);

  public native int apiSearchWithCriteria(int session, Object folder, Object result);

  public native void apiCloseFolder(int session, Object folder);

  public native String apiGetDocId(int session, Object folder, int id, Object result);

  // Documents, printers and bulk retrieval.
  public native void api(int session, String query_string, Object result);

  public native int apiGetNoteStatus(
      int session, Object folder, String doc_id, int allow_unknown, Object result);

  public native int apiGetInfoFromDocid(int session, Object folder, String doc_id, Object result);

  public native int apiGetNumSegments(int session, Object result);

  public native int apiGetNumPagesInSegment(int session, Object result);

  public native int apiGetNumPagesInLastSegment(int session, Object result);

  public native int apiBulkRetrieval(int session, Object folder, String[] ids, Object result);

  public native int apiStoreDoc(
      int session,
      Object folder,
      String path,
      String appl_grp_name,
      String appl_name,
      String[] values,
      Object result);

  public native int apiGetServerPrinters(int session, Object server, Object result);
}
