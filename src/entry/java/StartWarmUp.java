package net.fernwatch.nativestart;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.jar.Attributes;
import java.util.jar.Manifest;

// Run by the native launcher on a thread of its own while the manifest is on
// its way: the virtual machine is made and the decision to run the launcher
// jar is not taken yet. It does what the start of nearly every jar does first,
// so that the jar's main class, once it may run, finds it done; nothing of
// the jar is defined or run here.
//
// The work comes in steps, one call each, so that the launcher can stop
// between two of them once the decision is in: run(step, ...) does one and
// answers null when there is no such step.
final class StartWarmUp {
  private StartWarmUp() {}

  // A manifest of the kind a launcher jar carries; parsed here, it is not
  // the jar's own.
  private static final byte[] MANIFEST =
      ("Manifest-Version: 1.0\r\nMain-Class: net.fernwatch.nativestart.StartWarmUp\r\n"
              + "Created-By: 17 (Fernwatch)\r\n\r\n")
          .getBytes(StandardCharsets.UTF_8);

  static String run(int step, String entry, int number) throws IOException {
    switch (step) {
      case 0:
        // The application class loader opens its class path: the jar's
        // directory is read, as for the first class it will be asked for.
        ClassLoader.getSystemClassLoader().getResource(entry);
        // The first string concatenation links the invokedynamic machinery
        // (method handles, lambda forms, the classes spun for them) that
        // every later concatenation and lambda shares.
        return entry + '#' + number;
      case 1:
        // Defining the jar's first class reads its manifest.
        Manifest manifest = new Manifest(new ByteArrayInputStream(MANIFEST));
        return manifest.getMainAttributes().getValue(Attributes.Name.MAIN_CLASS);
      default:
        return concatenation(step - 2, entry, number);
    }
  }

  // Each concatenation of a shape of its own (the types of its values, and
  // text around them or not) has lambda forms of its own, spun at its first
  // use; these are the shapes most code starts with.
  private static String concatenation(int shape, String text, int number) {
    long wide = number;
    Object value = text;
    switch (shape) {
      case 0:
        return "(" + number + ")";
      case 1:
        return "(" + text + ")";
      case 2:
        return "(" + wide + ")";
      case 3:
        return "(" + value + ")";
      case 4:
        return "(" + text + ", " + text + ")";
      case 5:
        return "(" + text + ", " + number + ")";
      case 6:
        return text + number;
      default:
        return null;
    }
  }
}
