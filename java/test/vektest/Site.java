package vektest;

/** The test site the runner laid: the configuration and the archive's logon. */
public final class Site {
  private Site() {}

  public static String cfg() {
    return System.getProperty("vek.cfg");
  }

  public static String user() {
    return System.getProperty("vek.user");
  }

  public static String password() {
    return System.getProperty("vek.password");
  }

  /** The serving program's port; 0 when the site has none. */
  public static int port() {
    return Integer.parseInt(System.getProperty("vek.port", "0"));
  }

  /** The gateway log so far. */
  public static String log() throws Exception {
    java.nio.file.Path p = java.nio.file.Path.of(System.getProperty("vek.log"));
    return java.nio.file.Files.exists(p)
        ? java.nio.file.Files.readString(p, java.nio.charset.StandardCharsets.ISO_8859_1)
        : "";
  }

  /** Sends a signal to the serving program (STOP, CONT). */
  public static void signalServer(String signal) throws Exception {
    new ProcessBuilder("kill", "-" + signal, System.getProperty("vek.serverpid"))
        .inheritIO()
        .start()
        .waitFor();
  }
}
