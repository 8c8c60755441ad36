package net.fernwatch.launcher;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;

// Test stand-in for the Java launcher: records the arguments it was given,
// one per line, and the class path and current directory it runs with, in
// files of its current directory.
public class Main {
  public static void main(String[] args) throws IOException {
    Files.write(Paths.get("java-args.txt"), Arrays.asList(args), StandardCharsets.UTF_8);
    Files.write(Paths.get("java-props.txt"),
        Arrays.asList(System.getProperty("java.class.path"), System.getProperty("user.dir")),
        StandardCharsets.UTF_8);
    System.out.println("launcher main ran with " + args.length + " arguments");
  }
}
