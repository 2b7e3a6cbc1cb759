package vektest;

import java.io.ByteArrayOutputStream;
import java.util.ArrayList;
import java.util.List;

/**
 * A folder object that keeps what the searches and the bulk retrieval hand over: each hit's
 * document id, type, location and values, each hit handle, and the data stream. A hook runs
 * before the answer of a chosen HitCallback or DataCallback, so that a test can act (cancel
 * from another thread) while the native waits for Java.
 */
public class HitFolder extends Folder {
  /** One hit as HitCallback received it. */
  public static final class Hit {
    public final String docId;
    public final char type;
    public final int location;
    public final String[] values;

    Hit(String docId, char type, int location, String[] values) {
      this.docId = docId;
      this.type = type;
      this.location = location;
      this.values = values == null ? null : values.clone();
    }
  }

  /**
   * One hit handle: the hit number, where its document lies in the run of data that follows
   * (offset, and length, 0 for "to the end of the run"), and how much data had arrived when it
   * was announced.
   */
  public static final class Handle {
    public final int number;
    public final int offset;
    public final int length;
    public final int received;

    Handle(int number, int offset, int length, int received) {
      this.number = number;
      this.offset = offset;
      this.length = length;
      this.received = received;
    }
  }

  public final List<Hit> hits = new ArrayList<>();
  public final List<Handle> handles = new ArrayList<>();
  public final ByteArrayOutputStream stream = new ByteArrayOutputStream();
  public int pieces;
  /** Runs in the callback whose count (from 1) is {@code hookAt}; 0: never. */
  public Runnable hook;
  public int hookAt;
  private int hitCalls;
  private int dataCalls;

  public HitFolder(String name) {
    super(name);
  }

  @Override
  public boolean HitCallback(String docId, char type, int location, String[] values) {
    super.HitCallback(docId, type, location, values);
    hits.add(new Hit(docId, type, location, values));
    if (hook != null && ++hitCalls == hookAt) hook.run();
    return goOn;
  }

  @Override
  public void HitHandleCallback(int number, int offset, int length) {
    super.HitHandleCallback(number, offset, length);
    handles.add(new Handle(number, offset, length, stream.size()));
  }

  @Override
  public boolean DataCallback(byte[] data) {
    super.DataCallback(data);
    pieces++;
    stream.write(data, 0, data.length);
    if (hook != null && ++dataCalls == hookAt) hook.run();
    return goOn;
  }

  public void reset() {
    hits.clear();
    handles.clear();
    stream.reset();
    pieces = 0;
    hitCalls = 0;
    dataCalls = 0;
    calls.clear();
  }
}
