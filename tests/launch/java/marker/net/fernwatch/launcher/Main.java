package net.fernwatch.launcher;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;

// Test stand-in for the Java launcher that leaves a mark in its current
// directory for each piece of it that runs: "static-ran.txt" when the class
// is initialised, "main-ran.txt" (holding the arguments, one a line) when
// main runs.
public class Main {
  static {
    Marks.leave("static-ran.txt", "initialised");
  }

  public static void main(String[] args) {
    Marks.leave("main-ran.txt", String.join("\n", Arrays.asList(args)));
    System.out.println("marker main ran");
  }
}

// The marks of every class in this jar.
final class Marks {
  private Marks() {}

  static void leave(String name, String text) {
    try {
      Files.write(Paths.get(name), text.getBytes(StandardCharsets.UTF_8));
    } catch (IOException e) {
      throw new IllegalStateException(e);
    }
  }
}
