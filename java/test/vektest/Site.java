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

  /** Sends a signal to the serving program (STOP, CONT). */
  public static void signalServer(String signal) throws Exception {
    new ProcessBuilder("kill", "-" + signal, System.getProperty("vek.serverpid"))
        .inheritIO()
        .start()
        .waitFor();
  }
}
