package vektest;

import com.zel.vumo.xq.VekWebInterface;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.List;

/**
 * The printers of a network server: the client-services tests' scripted archive (args[0],
 * started here) lists three printers, and apiGetServerPrinters hands each name over in list
 * order.
 */
public class PrintersTest {
  public static void main(String[] args) throws Exception {
    Process server = new ProcessBuilder(args[0]).redirectErrorStream(true).start();
    BufferedReader out =
        new BufferedReader(new InputStreamReader(server.getInputStream(), StandardCharsets.UTF_8));
    String line = out.readLine();
    Check.isTrue(line != null && line.startsWith("listening 127.0.0.1:"), "server: " + line);
    int port = Integer.parseInt(line.substring(line.lastIndexOf(':') + 1));

    VekWebInterface vw = new VekWebInterface();
    Check.equal(0, vw.initialize(ApiSite.config("819", null), 0), "initialize");
    int h = vw.apiInitialize();
    Result r = new Result();
    Check.equal(0, vw.apiLogon(h, "127.0.0.1", "bob", "secret", 'T', port, null, r),
        "logon to the scripted archive " + r.calls.lines());
    Server srv = new Server();
    Check.equal(0, vw.apiGetServerPrinters(h, srv, r), "apiGetServerPrinters");
    Check.equal(List.of("addPrinter FAX3", "addPrinter LASER", "addPrinter ODD"),
        srv.calls.lines(), "every printer in list order");
    vw.apiLogoff(h, r);
    vw.apiTerminate(h);
    Check.equal(0, vw.terminate(), "terminate");
    server.getOutputStream().close();
    server.waitFor();
    Check.exit();
  }
}
