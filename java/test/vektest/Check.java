package vektest;

import java.util.Objects;

/** The test programs' assertions: each failure is printed, and the exit status counts them. */
public final class Check {
  private static int failures;

  private Check() {}

  public static synchronized void equal(Object expected, Object actual, String what) {
    if (!Objects.equals(expected, actual)) {
      failures++;
      System.out.println("FAILED " + what + ": expected <" + expected + "> but was <" + actual + ">");
    }
  }

  public static void isTrue(boolean condition, String what) {
    equal(true, condition, what);
  }

  /** Ends the program: 0 when every check held, 1 otherwise. */
  public static void exit() {
    synchronized (Check.class) {
      System.out.println(failures == 0 ? "PASSED" : failures + " check(s) FAILED");
      System.out.flush();
      System.exit(failures == 0 ? 0 : 1);
    }
  }
}
