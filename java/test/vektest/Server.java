package vektest;

/** A server object: the folders and printers the natives hand over, recorded. */
public class Server {
  public final Calls calls = new Calls();

  public void addFolder(String name, String description) {
    calls.add("addFolder " + name + " | " + description);
  }

  public void addPrinter(String name) {
    calls.add("addPrinter " + name);
  }
}
