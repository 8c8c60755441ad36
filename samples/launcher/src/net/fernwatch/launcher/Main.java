package net.fernwatch.launcher;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;

/**
 * A stand-in for the game's launcher: the native launcher starts this class
 * from launcher.jar. It says that it runs, lists the arguments it was given
 * and names the Java runtime it runs on, then returns. With the environment
 * variable FERNWATCH_SAMPLE_WAIT_FOR naming a file it first waits for that
 * file to appear (at most a minute), as a game that runs a while would.
 */
public final class Main {
  private Main() {}

  public static void main(String[] args) {
    System.out.println("Fernwatch sample launcher is running (release " + release() + ")");
    System.out.println("Arguments (" + args.length + "):");
    for (String arg : args) {
      System.out.println("  " + arg);
    }
    System.out.println("Java runtime: " + System.getProperty("java.home"));
    System.out.println("Java version: " + System.getProperty("java.version") + " ("
        + System.getProperty("java.vm.name") + ")");
    System.out.flush();
    waitForFile(System.getenv("FERNWATCH_SAMPLE_WAIT_FOR"));
  }

  private static void waitForFile(String path) {
    if (path == null || path.isEmpty()) {
      return;
    }
    java.io.File file = new java.io.File(path);
    long deadline = System.nanoTime() + 60_000_000_000L;
    while (!file.exists() && System.nanoTime() < deadline) {
      try {
        Thread.sleep(20);
      } catch (InterruptedException e) {
        return;
      }
    }
    System.out.println("Waited for " + path + ": " + (file.exists() ? "there" : "not there"));
    System.out.flush();
  }

  /** The release name packed into the jar as release.txt, or "unnamed". */
  private static String release() {
    try (InputStream in = Main.class.getResourceAsStream("release.txt")) {
      if (in == null) {
        return "unnamed";
      }
      return new String(in.readAllBytes(), StandardCharsets.UTF_8).trim();
    } catch (IOException e) {
      return "unreadable";
    }
  }
}
